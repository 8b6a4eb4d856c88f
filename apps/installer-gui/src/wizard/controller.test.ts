import { describe, expect, it } from 'vitest';
import { InstallerWizardController } from './controller';
import { limitsForUnlimited } from './steps/StorageStep';
import { deferred, EXPRESS_INSTALL_CALLS, FakeBridge, fakePorts, readyPlan, settingsFor } from './testing/fakeBridge';

const blockedPlan = {
  ready: false,
  needs_system_packages: false,
  actions: [{ id: 'launchctl', label: 'Background services', state: 'blocked', detail: '', remedy: '' }],
};

/** A wizard on step 4 with the home server chosen, this Mac picked and a valid data directory. */
async function wizardOnStep4(bridge = new FakeBridge()) {
  const ports = fakePorts(bridge);
  const wizard = new InstallerWizardController(ports);
  await wizard.selectSelfHosted();
  wizard.state.step = 4;
  wizard.selectLocalPeer({ peer_id: 'peer-mac', name: 'MacBook', device_type: 'mac' });
  wizard.updateLocalPeerConfig({ dataRoot: '/Volumes/data' });
  bridge.calls.length = 0;
  return { wizard, bridge, ports };
}

describe('Express install', () => {
  it.each([
    {
      name: 'without system packages',
      plans: [readyPlan],
      expected: EXPRESS_INSTALL_CALLS,
      progress: ['Waiting for Postgres and gateway (may take up to 2 minutes)…'],
    },
    {
      name: 'with system packages',
      plans: [{ ...readyPlan, needs_system_packages: true }, readyPlan],
      expected: [
        'set_edge_hostname',
        'set_pds_provider',
        'set_triangle_node_storage',
        'run_system_package_phase_cmd',
        'get_install_plan_cmd',
        'get_self_hosted_settings',
        'install_self_hosted',
        'get_self_hosted_settings',
        'open_self_hosted_edge',
      ],
      progress: ['Installing PostgreSQL…', 'Waiting for Postgres and gateway (may take up to 2 minutes)…'],
    },
  ])('calls the core in order $name and shows each progress line', async ({ plans, expected, progress }) => {
    const bridge = new FakeBridge();
    const queue = [...plans];
    bridge.on('get_install_plan_cmd', () => queue.shift() ?? readyPlan);
    const { wizard } = await wizardOnStep4(bridge);
    // Record the progress line as each command starts.
    const seen: string[] = [];
    for (const name of ['run_system_package_phase_cmd', 'install_self_hosted']) {
      const inner = name === 'install_self_hosted' ? () => 'Install report' : () => 'ok';
      bridge.on(name, () => {
        seen.push(wizard.state.installProgress ?? '');
        return inner();
      });
    }
    await wizard.runExpressInstall();
    expect(bridge.names()).toEqual(expected);
    expect(seen).toEqual(progress);
    expect(bridge.calls[0]).toEqual(['set_edge_hostname', { edgeHostname: 'velmorrane.localhost' }]);
    expect(bridge.calls[1]).toEqual(['set_pds_provider', { provider: 'bluesky', customPdsUrl: null }]);
    expect(bridge.calls[2]).toEqual([
      'set_triangle_node_storage',
      {
        entries: [{ peer_id: 'peer-mac', data_root: '/Volumes/data', max_bytes: 34359738368, warn_bytes: 25769803776 }],
      },
    ]);
    const s = wizard.state;
    expect(s.selfHostedInstallComplete).toBe(true);
    expect(s.selfHostedInstallDetails).toBe('Install report');
    expect([s.installProgress, s.isGenerating, s.isExpressInstalling, s.error]).toEqual([null, false, false, null]);
  });

  it('loads the plan first when none is held and stops when it is not ready', async () => {
    const { wizard, bridge } = await wizardOnStep4();
    wizard.state.installPlan = null;
    bridge.on('get_install_plan_cmd', () => blockedPlan);
    await wizard.runExpressInstall();
    expect(bridge.names()).not.toContain('install_self_hosted');
    expect(wizard.state.error).toBe('Complete the install plan from Step 0 before Express install.');
  });

  it('a failure to open the desktop app at the end is not shown; the same failure from the button is', async () => {
    const { wizard, bridge } = await wizardOnStep4();
    bridge.fail('open_self_hosted_edge', 'cannot open');
    await wizard.runExpressInstall();
    expect(wizard.state.error).toBeNull();
    expect(wizard.state.selfHostedInstallComplete).toBe(true);
    await wizard.openFileExplorer();
    expect(wizard.state.error).toBe('cannot open');
  });

  it('sends the custom PDS URL only with the custom provider', async () => {
    const { wizard, bridge } = await wizardOnStep4();
    wizard.setPdsCustomUrlDraft('https://pds.example.org');
    wizard.selectPdsProvider('local');
    await wizard.runExpressInstall();
    expect(bridge.calls.find(([n]) => n === 'set_pds_provider')?.[1]).toEqual({
      provider: 'local',
      customPdsUrl: null,
    });
    bridge.calls.length = 0;
    wizard.selectPdsProvider('custom');
    wizard.setPdsCustomUrlDraft('https://pds.example.org');
    await wizard.runExpressInstall();
    expect(bridge.calls.find(([n]) => n === 'set_pds_provider')?.[1]).toEqual({
      provider: 'custom',
      customPdsUrl: 'https://pds.example.org',
    });
  });
});

describe('where failures go', () => {
  type Row = {
    failing: string;
    run: (w: InstallerWizardController) => Promise<unknown>;
    field: 'error' | 'edgeHostnameError' | 'pdsSettingsError';
    alsoCard?: boolean;
  };
  const rows: Row[] = [
    { failing: 'get_install_plan_cmd', run: (w) => w.loadInstallPlan(), field: 'error' },
    { failing: 'get_storage_step_context', run: (w) => w.goToStep3(), field: 'error' },
    { failing: 'set_triangle_node_storage', run: (w) => w.goToStep4FromStep3(), field: 'error' },
    { failing: 'dialog.open', run: (w) => w.pickDataRootNative('MacBook'), field: 'error' },
    { failing: 'discover_tailscale_devices', run: (w) => w.scanTailnet(), field: 'error' },
    { failing: 'generate_identities', run: (w) => w.generateIdentities(), field: 'error' },
    { failing: 'run_system_package_phase_cmd', run: (w) => w.runExpressInstall(), field: 'error' },
    { failing: 'install_self_hosted', run: (w) => w.runExpressInstall(), field: 'error' },
    { failing: 'uninstall_self_hosted', run: (w) => w.runRemoveSelfHosted(), field: 'error' },
    { failing: 'uninstall_application', run: (w) => w.runUninstallApplication(), field: 'error' },
    { failing: 'open_self_hosted_edge', run: (w) => w.openFileExplorer(), field: 'error' },
    { failing: 'export_bundles', run: (w) => w.runInstall('export_bundles'), field: 'error' },
    { failing: 'build_android_apk', run: (w) => w.runInstall('build_android_apk'), field: 'error' },
    { failing: 'get_self_hosted_settings', run: (w) => w.loadSelfHostedSettings(), field: 'edgeHostnameError' },
    { failing: 'set_edge_hostname', run: (w) => w.commitEdgeHostname(), field: 'edgeHostnameError' },
    { failing: 'set_pds_provider', run: (w) => w.commitPdsSettings(), field: 'pdsSettingsError' },
    // Step 4 shows no field lines, so Express install's own saves also reach the card.
    { failing: 'set_edge_hostname', run: (w) => w.runExpressInstall(), field: 'edgeHostnameError', alsoCard: true },
    { failing: 'set_pds_provider', run: (w) => w.runExpressInstall(), field: 'pdsSettingsError', alsoCard: true },
  ];

  it.each(rows)('$failing during $run shows in $field', async ({ failing, run, field, alsoCard }) => {
    const bridge = new FakeBridge().on('get_install_plan_cmd', () => ({ ...readyPlan, needs_system_packages: true }));
    const { wizard } = await wizardOnStep4(bridge);
    bridge.fail(failing, `core says no to ${failing}`);
    await run(wizard);
    expect(wizard.state[field]).toBe(`core says no to ${failing}`);
    if (alsoCard) expect(wizard.state.error).toBe(`core says no to ${failing}`);
    const others = (['error', 'edgeHostnameError', 'pdsSettingsError'] as const).filter(
      (f) => f !== field && !(alsoCard && f === 'error'),
    );
    for (const other of others) expect(wizard.state[other]).toBeNull();
    expect(wizard.state.isGenerating).toBe(false);
  });

  it.each([
    {
      failing: 'read_installer_log',
      run: (w: InstallerWizardController) => w.loadInstallerLogs(),
      field: 'installerLogs',
      prefix: 'Failed to load logs: ',
    },
    {
      failing: 'get_triangle_manifest',
      run: (w: InstallerWizardController) => w.loadRawJson(),
      field: 'rawJson',
      prefix: 'Failed to load manifest: ',
    },
  ] as const)('$failing shows inside its viewer', async ({ failing, run, field, prefix }) => {
    const { wizard, bridge } = await wizardOnStep4();
    bridge.fail(failing, 'unreadable');
    await run(wizard);
    expect(wizard.state[field]).toBe(`${prefix}unreadable`);
    expect(wizard.state.error).toBeNull();
  });
});

describe('yes/no questions', () => {
  it.each([
    {
      run: (w: InstallerWizardController) => w.runRemoveSelfHosted(),
      command: 'uninstall_self_hosted',
      title: 'Remove home server',
    },
    {
      run: (w: InstallerWizardController) => w.runUninstallApplication(),
      command: 'uninstall_application',
      title: 'Uninstall Velmorrane',
    },
  ])('No makes no call; Yes calls $command', async ({ run, command, title }) => {
    const { wizard, bridge } = await wizardOnStep4();
    wizard.state.success = 'earlier';
    bridge.on('dialog.message', () => false);
    await run(wizard);
    expect(bridge.names()).toEqual(['dialog.message']);
    expect((bridge.calls[0][1] as { title: string }).title).toBe(title);
    expect(wizard.state.success).toBe('earlier');
    expect(wizard.isBusy).toBe(false);

    bridge.on('dialog.message', () => true);
    await run(wizard);
    expect(bridge.names()).toEqual(['dialog.message', 'dialog.message', command]);
  });

  it('a question that cannot be asked starts nothing', async () => {
    const { wizard, bridge } = await wizardOnStep4();
    bridge.fail('dialog.message', 'no shell');
    await wizard.runRemoveSelfHosted();
    expect(bridge.names()).toEqual(['dialog.message']);
    expect(wizard.state.error).toBeNull();
  });

  it('removal ends the completed install', async () => {
    const { wizard, bridge } = await wizardOnStep4();
    await wizard.runExpressInstall();
    expect(wizard.state.selfHostedInstallComplete).toBe(true);
    await wizard.runRemoveSelfHosted();
    expect(bridge.calls.at(-1)).toEqual(['uninstall_self_hosted']);
    expect(wizard.state.success).toBe('Removed home server');
    expect(wizard.state.selfHostedInstallComplete).toBe(false);
    expect(wizard.state.selfHostedInstallDetails).toBeNull();
  });

  it('two quick clicks ask once and remove once', async () => {
    const { wizard, bridge } = await wizardOnStep4();
    const answer = deferred<boolean>();
    bridge.on('dialog.message', () => answer.promise);
    const first = wizard.runRemoveSelfHosted();
    const second = wizard.runRemoveSelfHosted();
    const uninstall = wizard.runUninstallApplication();
    answer.resolve(true);
    await Promise.all([first, second, uninstall]);
    expect(bridge.names()).toEqual(['dialog.message', 'uninstall_self_hosted']);
  });
});

describe('full uninstall', () => {
  it.each([
    { quitApp: true, success: 'Removed everything.\n\nThe installer will close in a moment.', closing: true },
    { quitApp: false, success: 'Removed everything.', closing: false },
  ])('quitApp $quitApp', async ({ quitApp, success, closing }) => {
    const { wizard, bridge } = await wizardOnStep4();
    await wizard.runExpressInstall();
    bridge.on('uninstall_application', () => ({ message: 'Removed everything.', quitApp }));
    await wizard.runUninstallApplication();
    const s = wizard.state;
    expect(s.success).toBe(success);
    expect([s.selfHostedInstallComplete, s.selfHostedInstallDetails]).toEqual([false, null]);
    expect(wizard.isBusy).toBe(closing);
    // While the program is closing nothing else may start.
    bridge.calls.length = 0;
    await wizard.runInstall('export_bundles');
    expect(bridge.names()).toEqual(closing ? [] : ['export_bundles']);
  });
});

describe('one operation at a time', () => {
  it('a second start while one runs does nothing', async () => {
    const { wizard, bridge } = await wizardOnStep4();
    const install = deferred<string>();
    bridge.on('install_self_hosted', () => install.promise);
    const running = wizard.runExpressInstall();
    await wizard.runExpressInstall();
    await wizard.runInstall('build_android_apk');
    await wizard.generateIdentities();
    await wizard.leaveHostingStep();
    install.resolve('done');
    await running;
    expect(bridge.names().filter((n) => n === 'install_self_hosted')).toHaveLength(1);
    expect(bridge.names()).not.toContain('build_android_apk');
    expect(bridge.names()).not.toContain('generate_identities');
    expect(bridge.names().filter((n) => n === 'set_edge_hostname')).toHaveLength(1);
  });

  it('only Express install itself is flagged as installing', async () => {
    const { wizard, bridge } = await wizardOnStep4();
    const exported = deferred<string>();
    bridge.on('export_bundles', () => exported.promise);
    const running = wizard.runInstall('export_bundles');
    expect([wizard.state.isGenerating, wizard.state.isExpressInstalling]).toEqual([true, false]);
    exported.resolve('ok');
    await running;
    expect(wizard.state.success).toBe('ok');
  });
});

describe('plan and settings loads', () => {
  it('an older answer never replaces a newer plan or ends its loading', async () => {
    const bridge = new FakeBridge();
    const wizard = new InstallerWizardController(fakePorts(bridge));
    const older = deferred<unknown>();
    const newer = deferred<unknown>();
    const answers = [older, newer];
    bridge.on('get_install_plan_cmd', () => answers.shift()!.promise);
    const first = wizard.selectSelfHosted();
    const second = wizard.selectSelfHosted();
    newer.resolve(blockedPlan);
    await second;
    older.resolve(readyPlan);
    await first;
    expect(wizard.state.installPlan).toEqual(blockedPlan);
    expect(wizard.state.installPlanDetailsOpen).toBe(true);

    // A newer load of the same plan ends the loading flag only when it answers.
    const third = deferred<unknown>();
    bridge.on('get_install_plan_cmd', () => third.promise);
    const loading = wizard.loadInstallPlan();
    expect(wizard.state.installPlanLoading).toBe(true);
    third.resolve(readyPlan);
    await loading;
    expect(wizard.state.installPlanLoading).toBe(false);
  });

  it('an older settings answer does not overwrite a newer one', async () => {
    const bridge = new FakeBridge();
    const wizard = new InstallerWizardController(fakePorts(bridge));
    const slow = deferred<unknown>();
    bridge.on('get_self_hosted_settings', () => slow.promise);
    const load = wizard.loadSelfHostedSettings();
    wizard.setEdgeHostnameDraft('Home.Localhost.');
    await wizard.commitEdgeHostname();
    slow.resolve(settingsFor('stale.localhost'));
    await load;
    expect(wizard.state.edgeHostnameDraft).toBe('home.localhost.');
  });

  it.each([
    {
      command: 'set_edge_hostname',
      save: (w: InstallerWizardController) => w.commitEdgeHostname(),
      line: 'edgeHostnameError' as const,
    },
    {
      command: 'set_pds_provider',
      save: (w: InstallerWizardController) => w.commitPdsSettings(),
      line: 'pdsSettingsError' as const,
    },
  ])(
    '$command: only the newest save writes its line, a failure as much as a success',
    async ({ command, save, line }) => {
      const bridge = new FakeBridge();
      const wizard = new InstallerWizardController(fakePorts(bridge));
      const older = deferred<unknown>();
      let sent = 0;
      bridge.on(command, () => (sent++ === 0 ? older.promise : settingsFor('velmorrane.localhost')));
      const first = save(wizard);
      expect(await save(wizard)).toBe(true);
      older.reject('refused late');
      // The caller still learns that its own save failed.
      expect(await first).toBe(false);
      expect(wizard.state[line]).toBeNull();

      bridge.fail(command, 'refused now');
      expect(await save(wizard)).toBe(false);
      expect(wizard.state[line]).toBe('refused now');
    },
  );

  it('every plan load replaces unsaved host name and provider edits and sets the checklist', async () => {
    const bridge = new FakeBridge().on('get_self_hosted_settings', () => settingsFor('stored.localhost', 'local'));
    const wizard = new InstallerWizardController(fakePorts(bridge));
    await wizard.selectSelfHosted();
    wizard.setEdgeHostnameDraft('typed.localhost');
    wizard.selectPdsProvider('custom');
    wizard.setInstallPlanDetailsOpen(true);
    await wizard.loadInstallPlan();
    expect([wizard.state.edgeHostnameDraft, wizard.state.pdsProviderDraft]).toEqual(['stored.localhost', 'local']);
    expect(wizard.state.installPlanDetailsOpen).toBe(false);
  });

  it("step 0's Next moves on only when both saves succeed", async () => {
    const bridge = new FakeBridge();
    const wizard = new InstallerWizardController(fakePorts(bridge));
    await wizard.leaveHostingStep();
    expect(bridge.names()).toEqual([]);
    await wizard.selectSelfHosted();
    bridge.fail('set_edge_hostname', 'bad name');
    bridge.calls.length = 0;
    await wizard.leaveHostingStep();
    expect(bridge.names()).toEqual(['set_edge_hostname']);
    expect([wizard.state.step, wizard.state.error]).toEqual([0, null]);
    bridge.on('set_edge_hostname', () => settingsFor('ok.localhost'));
    await wizard.leaveHostingStep();
    expect(wizard.state.step).toBe(1);
  });
});

describe('devices and identities', () => {
  it('template names follow the language while a slot has no address', () => {
    const ports = fakePorts();
    const wizard = new InstallerWizardController(ports);
    wizard.applyDeviceTemplateNames();
    expect(wizard.state.devices.map((d) => d.name)).toEqual(['MacBook', 'Gaming PC', 'Motorola Razr']);
    wizard.setDeviceIp(0, '100.64.0.1');
    const spanish = fakePorts(ports.bridge, { 'installer.wizard.device.windows': 'PC para juegos' });
    Object.assign(ports, { t: spanish.t });
    wizard.applyDeviceTemplateNames();
    expect(wizard.state.devices.map((d) => d.name)).toEqual(['MacBook', 'PC para juegos', 'Motorola Razr']);
    wizard.state.devices[0].name = 'Work Mac';
    wizard.setDeviceIp(0, '  ');
    wizard.applyDeviceTemplateNames();
    expect(wizard.state.devices[0].name).toBe('MacBook');
  });

  it('a scan fills slots by name or type, a device may fill several, a failure keeps the slots', async () => {
    const bridge = new FakeBridge().on('discover_tailscale_devices', () => [
      { name: 'My Gaming PC tower', ip: '100.64.0.2', type: 'mac' },
      { name: 'pixel', ip: '100.64.0.3', type: 'android' },
    ]);
    const wizard = new InstallerWizardController(fakePorts(bridge));
    await wizard.scanTailnet();
    expect(wizard.state.devices.map((d) => [d.name, d.ip])).toEqual([
      ['My Gaming PC tower', '100.64.0.2'],
      ['My Gaming PC tower', '100.64.0.2'],
      ['pixel', '100.64.0.3'],
    ]);
    bridge.fail('discover_tailscale_devices', 'Tailscale API error: offline');
    const before = structuredClone(wizard.state.devices);
    await wizard.scanTailnet();
    expect(wizard.state.devices).toEqual(before);
    expect([wizard.state.error, wizard.state.isScanning]).toEqual(['Tailscale API error: offline', false]);
  });

  it('generating again forgets this computer and its storage settings, and keeps the step', async () => {
    const { wizard, bridge } = await wizardOnStep4();
    wizard.state.step = 2;
    await wizard.generateIdentities();
    expect(bridge.calls[0][1]).toEqual({
      devices: [
        { name: '', ip: '', type: 'mac' },
        { name: '', ip: '', type: 'windows' },
        { name: '', ip: '', type: 'android' },
      ],
    });
    expect([wizard.state.localPeer, wizard.state.nodeConfig, wizard.state.step]).toEqual([null, {}, 2]);
    expect(wizard.state.identities).toHaveLength(3);
  });
});

describe('storage step', () => {
  const peer = { peer_id: 'peer-mac', name: 'MacBook', device_type: 'mac' };
  const other = { peer_id: 'peer-win', name: 'Gaming PC', device_type: 'windows' };

  it('the storage answer picks, keeps or drops this computer', async () => {
    const bridge = new FakeBridge();
    const wizard = new InstallerWizardController(fakePorts(bridge));
    bridge.on('get_storage_step_context', () => ({ hostname: 'mac', detected_peer: peer, candidates: [peer, other] }));
    await wizard.goToStep3();
    expect(wizard.localPeerConfig).toEqual({ dataRoot: '', maxBytes: 34359738368, warnBytes: 25769803776 });
    bridge.on('get_storage_step_context', () => ({ hostname: 'mac', detected_peer: null, candidates: [peer] }));
    await wizard.goToStep3();
    expect(wizard.state.localPeer).toEqual(peer);
    bridge.on('get_storage_step_context', () => ({ hostname: 'mac', detected_peer: null, candidates: [other] }));
    await wizard.goToStep3();
    expect(wizard.state.localPeer).toBeNull();
  });

  it.each([
    { config: { dataRoot: '   ' }, errors: { dataRoot: 'Choose or enter a data directory for this device.' } },
    {
      config: { dataRoot: '/d', maxBytes: 0, warnBytes: null },
      errors: { maxBytes: 'Set a positive maximum storage size.' },
    },
    {
      config: { dataRoot: '/d', maxBytes: 10, warnBytes: 11 },
      errors: { warnBytes: 'Warning threshold cannot exceed the maximum.' },
    },
    {
      config: { dataRoot: '', maxBytes: -1, warnBytes: null },
      errors: {
        dataRoot: 'Choose or enter a data directory for this device.',
        maxBytes: 'Set a positive maximum storage size.',
      },
    },
    { config: { dataRoot: ' /d ', maxBytes: null, warnBytes: 99 }, errors: null },
  ])('checks $config', async ({ config, errors }) => {
    const bridge = new FakeBridge();
    const wizard = new InstallerWizardController(fakePorts(bridge));
    wizard.state.step = 3;
    wizard.selectLocalPeer(peer);
    wizard.updateLocalPeerConfig(config);
    await wizard.goToStep4FromStep3();
    if (errors) {
      expect(wizard.state.nodeConfigErrors).toEqual({ 'peer-mac': errors });
      expect([wizard.state.step, bridge.names()]).toEqual([3, []]);
    } else {
      expect(wizard.state.step).toBe(4);
      expect(bridge.calls[0]).toEqual([
        'set_triangle_node_storage',
        { entries: [{ peer_id: 'peer-mac', data_root: ' /d ', max_bytes: null, warn_bytes: 99 }] },
      ]);
    }
  });

  it('Next without this computer asks to pick it', async () => {
    const wizard = new InstallerWizardController(fakePorts());
    await wizard.goToStep4FromStep3();
    expect(wizard.state.error).toBe('Select which triangle device is this computer.');
  });

  it('editing a field clears only its message', async () => {
    const wizard = new InstallerWizardController(fakePorts());
    wizard.selectLocalPeer(peer);
    wizard.updateLocalPeerConfig({ dataRoot: '', maxBytes: 0, warnBytes: null });
    wizard.validateStep3();
    wizard.editLocalPeerField('dataRoot', { dataRoot: '/x' });
    expect(wizard.localPeerConfigErrors).toEqual({ maxBytes: 'Set a positive maximum storage size.' });
    wizard.editLocalPeerField('maxBytes', { maxBytes: 5 });
    expect(wizard.state.nodeConfigErrors).toEqual({});
  });

  it.each([
    { answer: '/c', dataRoot: '/c' },
    { answer: null, dataRoot: '/old' },
    { answer: '', dataRoot: '/old' },
  ])('the folder chooser answering $answer', async ({ answer, dataRoot }) => {
    const bridge = new FakeBridge().on('dialog.open', () => answer);
    const wizard = new InstallerWizardController(fakePorts(bridge));
    wizard.selectLocalPeer(peer);
    wizard.updateLocalPeerConfig({ dataRoot: '/old', maxBytes: null });
    await wizard.pickDataRootNative('MacBook');
    expect(bridge.calls[0]).toEqual(['dialog.open', { title: 'Choose data directory for MacBook' }]);
    expect(wizard.localPeerConfig).toEqual({ dataRoot, maxBytes: null, warnBytes: 25769803776 });
    expect(wizard.state.pickingDataRootPeerId).toBeNull();
  });
});

describe('while an operation changes the installation', () => {
  /** A wizard whose Express install is waiting for `install_self_hosted`. */
  async function duringExpressInstall() {
    const { wizard, bridge } = await wizardOnStep4();
    const install = deferred<string>();
    bridge.on('install_self_hosted', () => install.promise);
    const running = wizard.runExpressInstall();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(bridge.names().at(-1)).toBe('install_self_hosted');
    bridge.calls.length = 0;
    const finish = async () => {
      install.resolve('done');
      await running;
      await new Promise((resolve) => setTimeout(resolve, 0));
    };
    return { wizard, bridge, finish };
  }

  const loads = ['get_install_plan_cmd', 'get_self_hosted_settings'];
  it("step 4's Back, then step 3's Next, saves and lands on step 4 with the progress line while the install runs", async () => {
    const { wizard, bridge, finish } = await duringExpressInstall();
    wizard.goToStep(3);
    await wizard.goToStep4FromStep3();
    const s = wizard.state;
    expect(bridge.names()).toEqual(['set_triangle_node_storage']);
    expect([s.step, s.isExpressInstalling, s.isSavingStorage, s.error]).toEqual([4, true, false, null]);
    expect(s.installProgress).toBe('Waiting for Postgres and gateway (may take up to 2 minutes)…');
    await finish();
    // The plan load after the save waited for the install's end.
    expect(bridge.names()).toEqual([
      'set_triangle_node_storage',
      'get_self_hosted_settings',
      'open_self_hosted_edge',
      ...loads,
    ]);
    expect([s.step, s.selfHostedInstallComplete, s.installPlanLoading]).toEqual([4, true, false]);
  });

  it.each([
    { name: "step 1's Back", act: (w: InstallerWizardController) => w.backToHostingStep(), step: 0, afterwards: loads },
    { name: 'Refresh plan', act: (w: InstallerWizardController) => w.loadInstallPlan(), step: 4, afterwards: loads },
    {
      name: 'the home-server card',
      act: (w: InstallerWizardController) => w.selectSelfHosted(),
      step: 4,
      afterwards: [],
    },
  ])('$name reloads nothing until the install ends', async ({ act, step, afterwards }) => {
    const { wizard, bridge, finish } = await duringExpressInstall();
    await act(wizard);
    expect(bridge.names()).toEqual([]);
    expect(wizard.state.step).toBe(step);
    await finish();
    // Express install's own ending first, then the load that waited, once.
    expect(bridge.names()).toEqual(['get_self_hosted_settings', 'open_self_hosted_edge', ...afterwards]);
    expect(wizard.state.installPlanLoading).toBe(false);
  });

  it("the plan load that waited keeps the install's failure on screen", async () => {
    const { wizard, bridge } = await wizardOnStep4();
    const install = deferred<string>();
    bridge.on('install_self_hosted', () => install.promise);
    const running = wizard.runExpressInstall();
    await new Promise((resolve) => setTimeout(resolve, 0));
    await wizard.backToHostingStep();
    install.reject('Postgres did not start');
    await running;
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(bridge.names().at(-2)).toBe('get_install_plan_cmd');
    expect([wizard.state.error, wizard.state.installPlanLoading]).toEqual(['Postgres did not start', false]);
  });

  it('a plan load asked for twice while it runs happens once afterwards', async () => {
    const { wizard, bridge, finish } = await duringExpressInstall();
    await wizard.loadInstallPlan();
    await wizard.backToHostingStep();
    await finish();
    expect(bridge.names().filter((n) => n === 'get_install_plan_cmd')).toHaveLength(1);
  });
});

describe("step 3's save", () => {
  const peer = { peer_id: 'peer-mac', name: 'MacBook', device_type: 'mac' };

  it.each([
    { name: 'Back', leave: (w: InstallerWizardController) => w.goToStep(2), step: 2 },
    {
      name: 'Back and Next to storage again',
      leave: async (w: InstallerWizardController) => {
        w.goToStep(2);
        await w.goToStep3();
      },
      step: 3,
    },
  ])('$name while it is pending keeps the user where they went', async ({ leave, step }) => {
    const bridge = new FakeBridge();
    const wizard = new InstallerWizardController(fakePorts(bridge));
    await wizard.selectSelfHosted();
    wizard.goToStep(3);
    wizard.selectLocalPeer(peer);
    wizard.updateLocalPeerConfig({ dataRoot: '/d' });
    const save = deferred<null>();
    bridge.on('set_triangle_node_storage', () => save.promise);
    const saving = wizard.goToStep4FromStep3();
    await leave(wizard);
    bridge.calls.length = 0;
    save.resolve(null);
    await saving;
    expect(wizard.state.step).toBe(step);
    expect(wizard.state.isSavingStorage).toBe(false);
    expect(bridge.names()).not.toContain('get_install_plan_cmd');
  });
});

describe('storage limit messages', () => {
  const peer = { peer_id: 'peer-mac', name: 'MacBook', device_type: 'mac' };
  const noLimit = (w: InstallerWizardController) => {
    w.editLocalPeerField('maxBytes', limitsForUnlimited(true));
    w.editLocalPeerField('maxBytes', limitsForUnlimited(false));
  };

  it.each([
    { name: '"No limit" ticked and unticked', edit: noLimit, kept: ['dataRoot'] },
    {
      name: 'a new maximum',
      edit: (w: InstallerWizardController) => w.editLocalPeerField('maxBytes', { maxBytes: 10 }),
      kept: ['dataRoot'],
    },
    {
      // The maximum is still not positive: its message stays true.
      name: 'a new warning level',
      edit: (w: InstallerWizardController) => w.editLocalPeerField('warnBytes', { warnBytes: 1 }),
      kept: ['dataRoot', 'maxBytes'],
    },
  ])('$name clears the messages that can have changed and keeps the others', ({ edit, kept }) => {
    const wizard = new InstallerWizardController(fakePorts());
    wizard.selectLocalPeer(peer);
    wizard.updateLocalPeerConfig({ dataRoot: ' ', maxBytes: 0, warnBytes: 5 });
    expect(wizard.validateStep3()).toBe(false);
    expect(Object.keys(wizard.localPeerConfigErrors).sort()).toEqual(['dataRoot', 'maxBytes', 'warnBytes']);
    edit(wizard);
    expect(Object.keys(wizard.localPeerConfigErrors).sort()).toEqual(kept);
  });
});

describe('after a full uninstall that ends the program', () => {
  it.each([
    { name: 'the home-server card', act: (w: InstallerWizardController) => w.selectSelfHosted() },
    { name: 'Refresh plan', act: (w: InstallerWizardController) => w.loadInstallPlan() },
    { name: "step 1's Back", act: (w: InstallerWizardController) => w.backToHostingStep() },
    { name: "step 0's Next", act: (w: InstallerWizardController) => w.leaveHostingStep() },
    { name: "step 3's Next", act: (w: InstallerWizardController) => w.goToStep4FromStep3() },
    { name: 'Express install', act: (w: InstallerWizardController) => w.runExpressInstall() },
  ])('$name calls nothing', async ({ act }) => {
    const { wizard, bridge } = await wizardOnStep4();
    bridge.on('uninstall_application', () => ({ message: 'Removed everything.', quitApp: true }));
    await wizard.runUninstallApplication();
    bridge.calls.length = 0;
    await act(wizard);
    expect(bridge.names()).toEqual([]);
  });
});

describe('failures that would otherwise go unseen', () => {
  it.each(['set_edge_hostname', 'set_pds_provider'])(
    "%s refused on step 0's Next opens the advanced settings, where its message is",
    async (failing) => {
      const bridge = new FakeBridge();
      const wizard = new InstallerWizardController(fakePorts(bridge));
      await wizard.selectSelfHosted();
      expect(wizard.state.advancedSettingsOpen).toBe(false);
      bridge.fail(failing, 'refused');
      await wizard.leaveHostingStep();
      expect([wizard.state.step, wizard.state.advancedSettingsOpen]).toEqual([0, true]);
      expect([wizard.state.edgeHostnameError, wizard.state.pdsSettingsError]).toContain('refused');
    },
  );

  const sentence = 'Complete the install plan from Step 0 before Express install.';
  it.each([
    { name: 'the plan load before it', plans: [] as unknown[], failAt: 0 },
    {
      name: 'the plan load after the system packages',
      plans: [{ ...readyPlan, needs_system_packages: true }],
      failAt: 1,
    },
  ])('Express install names the failure of $name after its sentence', async ({ plans, failAt }) => {
    const { wizard, bridge } = await wizardOnStep4();
    wizard.state.installPlan = null;
    let loads = 0;
    bridge.on('get_install_plan_cmd', () => {
      const n = loads++;
      return n === failAt ? Promise.reject('launchctl is not answering') : plans[n];
    });
    await wizard.runExpressInstall();
    expect(wizard.state.error).toBe(`${sentence} launchctl is not answering`);
    expect(bridge.names()).not.toContain('install_self_hosted');
  });
});
