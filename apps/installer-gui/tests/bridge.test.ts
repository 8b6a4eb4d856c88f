import { afterEach, describe, expect, it, vi } from 'vitest';
import * as bridge from '../src/bridge/commands';

const { SHELL_INVOKE, SHELL_UNAVAILABLE_HINT, errorText } = bridge;

function installShell(reply: unknown = []) {
  const invoke = vi.fn((_name: string, _args: Record<string, unknown>) => Promise.resolve(reply));
  (globalThis as Record<string, unknown>)[SHELL_INVOKE] = invoke;
  return invoke;
}

afterEach(() => {
  delete (globalThis as Record<string, unknown>)[SHELL_INVOKE];
});

const device = { name: 'MacBook', ip: '100.64.0.1', type: 'mac', extra: 'dropped' };
const entry = { peer_id: '12D3Koo', data_root: '/Volumes/Data', max_bytes: 1024, warn_bytes: undefined, extra: 1 };

// Every wrapper, the command it sends and the argument object it sends.
const calls: Array<[string, () => Promise<unknown>, string, Record<string, unknown>]> = [
  ['discoverTailscaleDevices', () => bridge.discoverTailscaleDevices(), 'discover_tailscale_devices', {}],
  [
    'generateIdentities',
    () => bridge.generateIdentities([device]),
    'generate_identities',
    { devices: [{ name: 'MacBook', ip: '100.64.0.1', type: 'mac' }] },
  ],
  ['getStorageStepContext', () => bridge.getStorageStepContext(), 'get_storage_step_context', {}],
  [
    'setTriangleNodeStorage',
    () => bridge.setTriangleNodeStorage([entry as never]),
    'set_triangle_node_storage',
    { entries: [{ peer_id: '12D3Koo', data_root: '/Volumes/Data', max_bytes: 1024, warn_bytes: null }] },
  ],
  ['listStorageRoots', () => bridge.listStorageRoots(), 'list_storage_roots_cmd', {}],
  [
    'listStorageDirChildren',
    () => bridge.listStorageDirChildren('/Users/ada'),
    'list_storage_dir_children_cmd',
    { parent: '/Users/ada' },
  ],
  ['getInstallPlan', () => bridge.getInstallPlan(), 'get_install_plan_cmd', {}],
  ['getSelfHostedSettings', () => bridge.getSelfHostedSettings(), 'get_self_hosted_settings', {}],
  [
    'setEdgeHostname',
    () => bridge.setEdgeHostname(' home.localhost '),
    'set_edge_hostname',
    { edgeHostname: ' home.localhost ' },
  ],
  [
    'setPdsProvider custom',
    () => bridge.setPdsProvider('custom', 'https://pds.example.org'),
    'set_pds_provider',
    { provider: 'custom', customPdsUrl: 'https://pds.example.org' },
  ],
  [
    'setPdsProvider custom without URL',
    () => bridge.setPdsProvider('custom'),
    'set_pds_provider',
    { provider: 'custom', customPdsUrl: null },
  ],
  [
    'setPdsProvider bluesky drops a typed URL',
    () => bridge.setPdsProvider('bluesky', 'https://typed.earlier'),
    'set_pds_provider',
    { provider: 'bluesky', customPdsUrl: null },
  ],
  [
    'setPdsProvider local drops a typed URL',
    () => bridge.setPdsProvider('local', 'https://typed.earlier'),
    'set_pds_provider',
    { provider: 'local', customPdsUrl: null },
  ],
  ['runSystemPackagePhase', () => bridge.runSystemPackagePhase(), 'run_system_package_phase_cmd', {}],
  ['installSelfHosted', () => bridge.installSelfHosted(), 'install_self_hosted', {}],
  ['openSelfHostedEdge', () => bridge.openSelfHostedEdge(), 'open_self_hosted_edge', {}],
  ['uninstallSelfHosted', () => bridge.uninstallSelfHosted(), 'uninstall_self_hosted', { purgeData: false }],
  ['uninstallApplication', () => bridge.uninstallApplication(), 'uninstall_application', {}],
  ['readInstallerLog', () => bridge.readInstallerLog(), 'read_installer_log', {}],
  ['getTriangleManifest', () => bridge.getTriangleManifest(), 'get_triangle_manifest', {}],
  ['export_bundles', () => bridge.runSimpleCommand('export_bundles'), 'export_bundles', {}],
  ['build_android_apk', () => bridge.runSimpleCommand('build_android_apk'), 'build_android_apk', {}],
  [
    'pickFolder',
    () => bridge.pickFolder('Choose data directory for Mac'),
    bridge.DIALOG_OPEN,
    { directory: true, multiple: false, title: 'Choose data directory for Mac' },
  ],
  [
    'askYesNo',
    () => bridge.askYesNo('Remove?', 'Remove home server'),
    bridge.DIALOG_MESSAGE,
    { message: 'Remove?', title: 'Remove home server', kind: 'warning', buttons: 'YesNo' },
  ],
];

describe('command bridge', () => {
  it.each(calls)('%s sends one call with its argument object', async (_label, call, command, args) => {
    const invoke = installShell();
    await call();
    expect(invoke.mock.calls).toEqual([[command, args]]);
  });

  it.each(calls)('%s fails at once outside the shell', async (_label, call) => {
    await expect(call()).rejects.toThrow(SHELL_UNAVAILABLE_HINT);
  });

  it('keeps no private key from the identities reply', async () => {
    installShell([
      { name: 'MacBook', peer_id: '12D3KooA', base64_key: 'c2VjcmV0', ip: '100.64.0.1', device_type: 'mac' },
    ]);
    expect(await bridge.generateIdentities([device])).toEqual([{ name: 'MacBook', peer_id: '12D3KooA' }]);
  });

  it("hands the core's failure over unchanged", async () => {
    const message = 'Install task failed: port 35432 is in use';
    (globalThis as Record<string, unknown>)[SHELL_INVOKE] = () => Promise.reject(message);
    await expect(bridge.installSelfHosted()).rejects.toBe(message);
  });

  it('treats an invokeCommand without arguments as an empty object', async () => {
    const invoke = installShell();
    await bridge.invokeCommand('anything');
    expect(invoke).toHaveBeenCalledWith('anything', {});
  });

  it.each([
    ['/Volumes/Data', '/Volumes/Data'],
    [['/a', '/b'], '/a'],
    [[], null],
    [null, null],
    ['', null],
  ])('folder chooser answer %j gives %j', async (answer, expected) => {
    installShell(answer);
    expect(await bridge.pickFolder('t')).toBe(expected);
  });

  it.each([
    [true, true],
    [false, false],
    ['Yes', false],
    [null, false],
  ])('yes/no answer %j gives %j', async (answer, expected) => {
    installShell(answer);
    expect(await bridge.askYesNo('m', 't')).toBe(expected);
  });
});

describe('errorText', () => {
  it.each([
    ['Tailscale API error: timed out', 'Tailscale API error: timed out'],
    [new Error('boom'), 'boom'],
    [new TypeError('bad'), 'bad'],
    [{ message: 'from a plain object' }, 'from a plain object'],
    [42, '42'],
    [undefined, 'undefined'],
    [null, 'null'],
  ])('%j gives %j', (reason, expected) => {
    expect(errorText(reason)).toBe(expected);
  });
});

describe('fallback PDS summary', () => {
  it("reads exactly as the core's summary for its default provider", async () => {
    const { readFileSync } = await import('node:fs');
    const { join } = await import('node:path');
    const { FALLBACK_PDS_SUMMARY } = await import('../src/bridge/pds');
    const header = readFileSync(join(__dirname, '../app/src/self_hosted/pds_provider.hpp'), 'utf8');
    const core = /BLUESKY_SUMMARY\s*=\s*"((?:[^"\\]|\\.)*)"/.exec(header)?.[1];
    expect(FALLBACK_PDS_SUMMARY).toBe(core);
  });
});
