// A stand-in for the core's commands that records every call, for the wizard's tests.
import type { WizardBridge, WizardPorts } from '../ports';
import type { MessageDescriptor } from '../../i18n/messageIds';
import type { InstallPlan, PdsProviderId, SelfHostedSettings } from '../types';

export type Call = [name: string, args?: unknown];
type Handler = (args?: unknown) => unknown;

/** What Express install calls when the plan is ready and needs no system packages. */
export const EXPRESS_INSTALL_CALLS = [
  'set_edge_hostname',
  'set_pds_provider',
  'set_triangle_node_storage',
  'install_self_hosted',
  'get_self_hosted_settings',
  'open_self_hosted_edge',
];

export const readyPlan: InstallPlan = { ready: true, needs_system_packages: false, actions: [] };

export function settingsFor(hostname: string, provider: PdsProviderId = 'bluesky'): SelfHostedSettings {
  return {
    edge_hostname: hostname,
    client_edge_url: null,
    edge_public_url: `http://${hostname}:35480`,
    hostname_resolves_locally: true,
    hosts_registered: false,
    pds: { provider, customPdsUrl: null, summary: `summary of ${provider}` },
  };
}

const DEFAULTS: Record<string, Handler> = {
  discover_tailscale_devices: () => [],
  generate_identities: () => [
    { name: 'MacBook', peer_id: '12D3KooWmacmacmacmac' },
    { name: 'Gaming PC', peer_id: '12D3KooWwinwinwinwin' },
    { name: 'Motorola Razr', peer_id: '12D3KooWandandandand' },
  ],
  get_storage_step_context: () => ({ hostname: 'mac', detected_peer: null, candidates: [] }),
  set_triangle_node_storage: () => null,
  list_storage_roots_cmd: () => [],
  list_storage_dir_children_cmd: () => [],
  get_install_plan_cmd: () => readyPlan,
  get_self_hosted_settings: () => settingsFor('velmorrane.localhost'),
  set_edge_hostname: (a) =>
    settingsFor(
      String((a as { edgeHostname: string }).edgeHostname)
        .trim()
        .toLowerCase(),
    ),
  set_pds_provider: (a) => settingsFor('velmorrane.localhost', (a as { provider: 'bluesky' }).provider),
  run_system_package_phase_cmd: () => 'PostgreSQL installed',
  install_self_hosted: () => 'Install report',
  open_self_hosted_edge: () => null,
  uninstall_self_hosted: () => 'Removed home server',
  uninstall_application: () => ({ message: 'Uninstalled', quitApp: false }),
  read_installer_log: () => 'log text',
  get_triangle_manifest: () => '{}',
  export_bundles: () => 'Exported',
  build_android_apk: () => 'Built',
  'dialog.open': () => null,
  'dialog.message': () => true,
};

export class FakeBridge implements WizardBridge {
  readonly calls: Call[] = [];
  private readonly handlers: Record<string, Handler> = { ...DEFAULTS };

  /** Answers `name` with `handler`; a thrown value or a rejected promise is the command's failure. */
  on(name: string, handler: Handler): this {
    this.handlers[name] = handler;
    return this;
  }

  fail(name: string, message: string): this {
    return this.on(name, () => Promise.reject(message));
  }

  names(): string[] {
    return this.calls.map(([name]) => name);
  }

  private async call<T>(name: string, args?: unknown): Promise<T> {
    this.calls.push(args === undefined ? [name] : [name, args]);
    const handler = this.handlers[name];
    if (!handler) throw new Error(`no handler for ${name}`);
    return (await handler(args)) as T;
  }

  discoverTailscaleDevices = () => this.call<never>('discover_tailscale_devices');
  generateIdentities = (devices: unknown) => this.call<never>('generate_identities', { devices });
  getStorageStepContext = () => this.call<never>('get_storage_step_context');
  setTriangleNodeStorage = (entries: unknown) => this.call<never>('set_triangle_node_storage', { entries });
  listStorageRoots = () => this.call<never>('list_storage_roots_cmd');
  listStorageDirChildren = (parent: string) => this.call<never>('list_storage_dir_children_cmd', { parent });
  getInstallPlan = () => this.call<never>('get_install_plan_cmd');
  getSelfHostedSettings = () => this.call<never>('get_self_hosted_settings');
  setEdgeHostname = (edgeHostname: string) => this.call<never>('set_edge_hostname', { edgeHostname });
  setPdsProvider = (provider: string, customPdsUrl: string | null = null) =>
    this.call<never>('set_pds_provider', { provider, customPdsUrl });
  runSystemPackagePhase = () => this.call<never>('run_system_package_phase_cmd');
  installSelfHosted = () => this.call<never>('install_self_hosted');
  openSelfHostedEdge = () => this.call<never>('open_self_hosted_edge');
  uninstallSelfHosted = () => this.call<never>('uninstall_self_hosted');
  uninstallApplication = () => this.call<never>('uninstall_application');
  readInstallerLog = () => this.call<never>('read_installer_log');
  getTriangleManifest = () => this.call<never>('get_triangle_manifest');
  runSimpleCommand = (command: string) => this.call<never>(command);
  pickFolder = (title: string) => this.call<never>('dialog.open', { title });
  askYesNo = (message: string, title: string) => this.call<never>('dialog.message', { message, title });
  errorText = (reason: unknown) =>
    typeof reason === 'string' ? reason : reason instanceof Error ? reason.message : String(reason);
}

/** A catalogue lookup over a plain id → text table, filling {name} placeholders. */
export function tableTranslate(table: Record<string, string> = {}) {
  return ({ id, message: fallback }: MessageDescriptor, values?: Record<string, string | number>) => {
    const text = table[id] ?? fallback;
    return text.replace(/\{(\w+)\}/g, (whole, name: string) =>
      values && name in values ? String(values[name]) : table[id] === undefined ? whole : '',
    );
  };
}

export function fakePorts(
  bridge = new FakeBridge(),
  table: Record<string, string> = {},
): WizardPorts & { bridge: FakeBridge; redraws: () => number } {
  let redraws = 0;
  return {
    bridge,
    t: tableTranslate(table),
    redraw: () => {
      redraws += 1;
    },
    redraws: () => redraws,
  };
}

/** A promise that the test resolves or rejects by hand. */
export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
