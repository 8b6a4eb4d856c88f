// The shapes the page reads from the core's replies and sends as arguments.
// Records keep the core's snake_case keys; only the fields the page uses are
// listed.

export type DeviceType = 'mac' | 'windows' | 'android' | 'linux' | 'ios' | 'other';

export interface Device {
  name: string;
  ip: string;
  type: DeviceType | string;
}

export interface DeviceIdentity {
  name: string;
  peer_id: string;
}

export interface LocalTrianglePeer {
  peer_id: string;
  name: string;
  device_type: string;
}

export interface StorageStepContext {
  hostname: string;
  detected_peer: LocalTrianglePeer | null;
  candidates: LocalTrianglePeer[];
}

export interface NodeStorageEntry {
  peer_id: string;
  data_root: string;
  max_bytes: number | null;
  warn_bytes: number | null;
}

export interface StoragePathEntry {
  path: string;
  label: string;
  hasChildren: boolean;
}

export type ActionState = 'satisfied' | 'will_install' | 'blocked';

export interface PlannedAction {
  id: string;
  label: string;
  state: ActionState | string;
  detail: string;
  remedy: string | null;
}

export interface InstallPlan {
  ready: boolean;
  needs_system_packages: boolean;
  actions: PlannedAction[];
}

export type PdsProviderName = 'bluesky' | 'velmorrane' | 'local' | 'custom';

export interface PdsAuthSettings {
  provider: PdsProviderName | string;
  customPdsUrl: string | null;
  summary: string;
}

export interface SelfHostedSettings {
  edge_hostname: string;
  client_edge_url: string | null;
  edge_public_url: string;
  hostname_resolves_locally: boolean;
  hosts_registered: boolean;
  pds: PdsAuthSettings;
}

export interface UninstallApplicationResult {
  message: string;
  quitApp: boolean;
}

/** A command's argument object: named values, always an object. */
export type CommandArgs = Record<string, unknown>;

/** The desktop shell's command primitive on the page's window. */
export type ShellInvoke = (command: string, args: CommandArgs) => Promise<unknown>;
