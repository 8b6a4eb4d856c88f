// The page's only way into the installer's core: one function per command,
// each a single call of `invokeCommand`. Nothing here keeps state, retries or
// times out; a failure reaches the caller unchanged (the core's sentence).

import type {
  CommandArgs,
  Device,
  DeviceIdentity,
  InstallPlan,
  NodeStorageEntry,
  PdsProviderName,
  SelfHostedSettings,
  ShellInvoke,
  StoragePathEntry,
  StorageStepContext,
  UninstallApplicationResult,
} from './types';

/**
 * The desktop shell defines `invoke(name, args)` on the page's window (main
 * frames only); its presence is how the page knows it runs in the shell.
 */
export const SHELL_INVOKE = 'invoke';

/** Names of the shell's own dialog operations. */
export const DIALOG_OPEN = 'dialog.open';
export const DIALOG_MESSAGE = 'dialog.message';

export const SHELL_UNAVAILABLE_HINT =
  "The installer's command channel is not available. Start the page through the installer's launcher " +
  '(scripts/run-installer.sh) and use it in the desktop window; do not open http://localhost:14200 in a browser.';

function shellInvoke(): ShellInvoke | undefined {
  const invoke = (globalThis as Record<string, unknown>)[SHELL_INVOKE];
  return typeof invoke === 'function' ? (invoke as ShellInvoke) : undefined;
}

function callShell<T>(name: string, args: CommandArgs): Promise<T> {
  const invoke = shellInvoke();
  if (!invoke) return Promise.reject(new Error(SHELL_UNAVAILABLE_HINT));
  return invoke(name, args) as Promise<T>;
}

export function invokeCommand<T = unknown>(command: string, args?: CommandArgs): Promise<T> {
  return callShell<T>(command, args ?? {});
}

export const discoverTailscaleDevices = () => invokeCommand<Device[]>('discover_tailscale_devices');

/**
 * The reply also carries each device's private key; only the name and peer id
 * are kept, so no key lives in the page's state.
 */
export const generateIdentities = async (devices: Device[]): Promise<DeviceIdentity[]> => {
  const identities = await invokeCommand<DeviceIdentity[]>('generate_identities', {
    devices: devices.map(({ name, ip, type }) => ({ name, ip, type })),
  });
  return identities.map(({ name, peer_id }) => ({ name, peer_id }));
};

export const getStorageStepContext = () => invokeCommand<StorageStepContext>('get_storage_step_context');

export const setTriangleNodeStorage = (entries: NodeStorageEntry[]) =>
  invokeCommand<void>('set_triangle_node_storage', {
    entries: entries.map(({ peer_id, data_root, max_bytes, warn_bytes }) => ({
      peer_id,
      data_root,
      max_bytes: max_bytes ?? null,
      warn_bytes: warn_bytes ?? null,
    })),
  });

export const listStorageRoots = () => invokeCommand<StoragePathEntry[]>('list_storage_roots_cmd');

export const listStorageDirChildren = (parent: string) =>
  invokeCommand<StoragePathEntry[]>('list_storage_dir_children_cmd', { parent });

export const getInstallPlan = () => invokeCommand<InstallPlan>('get_install_plan_cmd');

export const getSelfHostedSettings = () => invokeCommand<SelfHostedSettings>('get_self_hosted_settings');

export const setEdgeHostname = (edgeHostname: string) =>
  invokeCommand<SelfHostedSettings>('set_edge_hostname', { edgeHostname });

/** Only "custom" carries a URL; every other provider is sent with null. */
export const setPdsProvider = (provider: PdsProviderName, customPdsUrl?: string | null) =>
  invokeCommand<SelfHostedSettings>('set_pds_provider', {
    provider,
    customPdsUrl: provider === 'custom' ? (customPdsUrl ?? null) : null,
  });

export const runSystemPackagePhase = () => invokeCommand<string>('run_system_package_phase_cmd');

export const installSelfHosted = () => invokeCommand<string>('install_self_hosted');

export const openSelfHostedEdge = () => invokeCommand<void>('open_self_hosted_edge');

/** The page never deletes the install root: purgeData is always false. */
export const uninstallSelfHosted = () => invokeCommand<string>('uninstall_self_hosted', { purgeData: false });

export const uninstallApplication = () => invokeCommand<UninstallApplicationResult>('uninstall_application');

export const readInstallerLog = () => invokeCommand<string>('read_installer_log');

export const getTriangleManifest = () => invokeCommand<string>('get_triangle_manifest');

export type SimpleCommand = 'export_bundles' | 'build_android_apk';

/** Commands that take no arguments and answer with a message string. */
export const runSimpleCommand = (command: SimpleCommand) => invokeCommand<string>(command);

/** The native folder chooser: the chosen folder, or null when cancelled. */
export async function pickFolder(title: string): Promise<string | null> {
  const answer = await callShell<string | string[] | null>(DIALOG_OPEN, {
    directory: true,
    multiple: false,
    title,
  });
  if (Array.isArray(answer)) return typeof answer[0] === 'string' && answer[0] ? answer[0] : null;
  return typeof answer === 'string' && answer ? answer : null;
}

/** The native yes/no question; true only when the user answers Yes. */
export async function askYesNo(message: string, title: string): Promise<boolean> {
  const answer = await callShell<unknown>(DIALOG_MESSAGE, {
    message,
    title,
    kind: 'warning',
    buttons: 'YesNo',
  });
  return answer === true;
}

/** The text the page shows for any failure. */
export function errorText(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  if (reason && typeof reason === 'object' && typeof (reason as { message?: unknown }).message === 'string') {
    return (reason as { message: string }).message;
  }
  return String(reason);
}
