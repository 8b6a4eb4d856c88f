// The wizard drawn in a document, driven through its controls, with the core faked.
import m from 'mithril';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { InstallerWizard } from './InstallerWizard';
import { deferred, EXPRESS_INSTALL_CALLS, FakeBridge, fakePorts } from './testing/fakeBridge';

const HOSTILE = '<img src=x onerror=alert(1)>';

let root: HTMLElement;

beforeEach(() => {
  root = document.createElement('div');
  document.body.appendChild(root);
});

afterEach(() => {
  m.mount(root, null);
  root.remove();
});

async function settle(): Promise<void> {
  for (let i = 0; i < 10; i += 1) await new Promise((resolve) => setTimeout(resolve, 0));
  m.redraw.sync();
}

function mount(bridge: FakeBridge, table: Record<string, string> = {}) {
  const ports = { ...fakePorts(bridge, table), redraw: () => m.redraw() };
  m.mount(root, { view: () => m(InstallerWizard, { ports }) });
  return ports;
}

function control(text: string): HTMLElement {
  const found = [...root.querySelectorAll<HTMLElement>('a, button')].find((el) => el.textContent?.trim() === text);
  if (!found) throw new Error(`no control "${text}" in: ${root.textContent}`);
  return found;
}

function isDisabled(el: HTMLElement): boolean {
  return el.hasAttribute('disabled') || el.classList.contains('disabled');
}

async function click(text: string): Promise<void> {
  control(text).click();
  await settle();
}

async function type(id: string, value: string): Promise<void> {
  const input = root.querySelector<HTMLInputElement>(`#${id}`)!;
  input.value = value;
  input.dispatchEvent(new Event('input', { bubbles: true }));
  await settle();
}

function heading(): string {
  return root.querySelector('h2')?.textContent ?? '';
}

async function clickSelector(selector: string): Promise<void> {
  root.querySelector<HTMLElement>(selector)!.click();
  await settle();
}

function noMarkupFrom(name: string): void {
  expect(root.querySelector('img')).toBeNull();
  expect(root.textContent).toContain(name);
}

describe('the wizard from step 0 to Express install', () => {
  it('walks every step and shows outside names only as text', async () => {
    const peer = { peer_id: '12D3KooWmacmacmacmacmac', name: HOSTILE, device_type: 'mac' };
    const bridge = new FakeBridge()
      .on('discover_tailscale_devices', () => [{ name: HOSTILE, ip: '100.64.0.9', type: 'windows' }])
      .on('generate_identities', () => [{ name: HOSTILE, peer_id: peer.peer_id }])
      .on('get_storage_step_context', () => ({ hostname: HOSTILE, detected_peer: null, candidates: [peer] }))
      .on('install_self_hosted', () => `report for ${HOSTILE}`);
    mount(bridge);
    await settle();

    // Step 0: nothing but the two cards until the home server is chosen.
    expect(heading()).toBe('Where should Velmorrane run?');
    expect(isDisabled(control('Next: Device discovery'))).toBe(true);
    expect(root.querySelector('#installer-edge-hostname')).toBeNull();
    expect(root.querySelector<HTMLButtonElement>('.installer-deployment-card--disabled')!.disabled).toBe(true);
    await clickSelector('.installer-deployment-card');
    expect(root.querySelector('.installer-deployment-card--selected')).not.toBeNull();
    expect(root.querySelector('.installer-prerequisites__status-title')?.textContent).toBe('Ready for liftoff');
    expect(isDisabled(control('Next: Device discovery'))).toBe(false);
    await click('Next: Device discovery');

    // Step 1: template names until a scan fills the Windows slot with a hostile name.
    expect(heading()).toBe('Device discovery');
    const labels = () => [...root.querySelectorAll('label')].map((l) => l.textContent);
    expect(labels()).toEqual(['MacBook', 'Gaming PC', 'Motorola Razr']);
    await click('Scan Private Network');
    expect(labels()).toEqual(['MacBook', HOSTILE, 'Motorola Razr']);
    noMarkupFrom(HOSTILE);
    await type('installer-device-ip-2', '100.64.0.3');
    await click('Next: Generate identities');

    // Step 2: only names and masked peer ids.
    expect(heading()).toBe('Identity generation');
    await click('Generate & next');
    expect(bridge.calls.find(([n]) => n === 'generate_identities')?.[1]).toEqual({
      devices: [
        { name: 'MacBook', ip: '', type: 'mac' },
        { name: HOSTILE, ip: '100.64.0.9', type: 'windows' },
        { name: 'Motorola Razr', ip: '100.64.0.3', type: 'android' },
      ],
    });
    expect(root.querySelector('.installer-peer-block__peer-id')?.textContent).toBe('12D3KooW••••cmac');
    await click('Show raw IDs');
    expect(root.querySelector('.installer-peer-block__peer-id')?.textContent).toBe(peer.peer_id);
    noMarkupFrom(HOSTILE);
    await click('Next: Storage & policy');

    // Step 3: the picker, then the form for the chosen device.
    expect(root.querySelector('h2')?.textContent).toBe('Storage & policy');
    expect(root.textContent).toContain(`(hostname: ${HOSTILE})`);
    await click(`${HOSTILE} (mac)`);
    expect(root.querySelector('h3')?.textContent).toBe(`This device: ${HOSTILE}`);
    noMarkupFrom(HOSTILE);
    await click('Next: Install & export');
    expect(root.querySelector('.helper-text')?.textContent).toBe('Choose or enter a data directory for this device.');
    await type('installer-data-root-manual', '/srv/velmorrane');
    await click('Next: Install & export');

    // Step 4: Express install ends with the completion panel and its report.
    expect(heading()).toBe('Export & build');
    await click('Express install');
    expect(root.querySelector('.installer-install-complete__title')?.textContent).toBe('Installation complete');
    expect(isDisabled(control('Installed'))).toBe(true);
    expect(root.querySelector('.installer-install-complete__details p')?.textContent).toBe(`report for ${HOSTILE}`);
    noMarkupFrom(HOSTILE);
    expect(bridge.names().slice(-EXPRESS_INSTALL_CALLS.length)).toEqual(EXPRESS_INSTALL_CALLS);
  });
});

/** A wizard on step 3 through the controls, the core having recognised this Mac. */
async function onStep3(bridge: FakeBridge) {
  const peer = { peer_id: 'peer-mac', name: 'MacBook', device_type: 'mac' };
  bridge.on('get_storage_step_context', () => ({ hostname: 'mac', detected_peer: peer, candidates: [peer] }));
  mount(bridge);
  await settle();
  await clickSelector('.installer-deployment-card');
  await click('Next: Device discovery');
  await click('Next: Generate identities');
  await click('Generate & next');
  await click('Next: Storage & policy');
}

/** A wizard already on step 4 with this Mac chosen, through the controls. */
async function onStep4(bridge: FakeBridge) {
  await onStep3(bridge);
  await type('installer-data-root-manual', '/srv/data');
  await click('Next: Install & export');
  expect(heading()).toBe('Export & build');
}

describe('step 4 while an operation runs', () => {
  it('the Express install button reads "Installing…" only for Express install', async () => {
    const bridge = new FakeBridge();
    const exported = deferred<string>();
    bridge.on('export_bundles', () => exported.promise);
    await onStep4(bridge);
    await click('Export Device Configuration');
    const express = control('Express install');
    expect(isDisabled(express)).toBe(true);
    for (const text of ['Remove home server', 'Uninstall Velmorrane', 'Download Android App', 'View Raw JSON']) {
      expect(isDisabled(control(text))).toBe(true);
    }
    expect(isDisabled(control('Back'))).toBe(false);
    exported.resolve(`exported ${HOSTILE}`);
    await settle();
    expect(root.querySelector('.installer-success-detail')?.textContent).toBe(`exported ${HOSTILE}`);
    noMarkupFrom(HOSTILE);

    const install = deferred<string>();
    bridge.on('install_self_hosted', () => install.promise);
    await click('Express install');
    expect(isDisabled(control('Installing…'))).toBe(true);
    const progressLine = root.querySelector('#installer-install-progress');
    expect(progressLine?.textContent).toBe('Waiting for Postgres and gateway (may take up to 2 minutes)…');
    const bar = root.querySelector('.progress > .indeterminate')?.parentElement;
    expect(bar?.getAttribute('aria-labelledby')).toBe('installer-install-progress');
    install.resolve('ok');
    await settle();
    expect(root.textContent).not.toContain('Waiting for Postgres');
    expect(root.querySelector('.progress')).toBeNull();
  });

  it("going back during Express install: step 3's Next returns to the progress line, nothing reloads the plan", async () => {
    const bridge = new FakeBridge();
    const install = deferred<string>();
    bridge.on('install_self_hosted', () => install.promise);
    await onStep4(bridge);
    await click('Express install');
    await click('Back');
    await click('Next: Install & export');
    expect(heading()).toBe('Export & build');
    expect(root.querySelector('#installer-install-progress')?.textContent).toBe(
      'Waiting for Postgres and gateway (may take up to 2 minutes)…',
    );
    expect(bridge.names().at(-1)).toBe('set_triangle_node_storage');
    for (let i = 0; i < 4; i += 1) await click('Back');
    expect(heading()).toBe('Where should Velmorrane run?');
    expect(root.querySelector<HTMLButtonElement>('.installer-deployment-card')!.disabled).toBe(true);
    expect(isDisabled(control('Refresh plan'))).toBe(true);
    expect(isDisabled(control('Next: Device discovery'))).toBe(true);
    const before = bridge.names().length;
    install.resolve('ok');
    await settle();
    // The plan asked for by step 1's Back is read once the install has ended.
    expect(bridge.names().slice(before)).toEqual([
      'get_self_hosted_settings',
      'open_self_hosted_edge',
      'get_install_plan_cmd',
      'get_self_hosted_settings',
    ]);
    expect(isDisabled(control('Refresh plan'))).toBe(false);
    expect(isDisabled(control('Next: Device discovery'))).toBe(false);
  });

  it('after a full uninstall that closes the program every action stays disabled', async () => {
    const bridge = new FakeBridge().on('uninstall_application', () => ({ message: 'Gone.', quitApp: true }));
    await onStep4(bridge);
    await click('Express install');
    await click('Uninstall Velmorrane');
    expect(root.querySelector('.installer-install-complete')).toBeNull();
    expect(root.querySelector('.installer-success-detail')?.textContent).toBe(
      'Gone.\n\nThe installer will close in a moment.',
    );
    for (const text of ['Express install', 'Remove home server', 'Uninstall Velmorrane', 'Download Android App']) {
      expect(isDisabled(control(text))).toBe(true);
    }
    // Nothing on the earlier steps starts anything either.
    const disabledOnTheWayBack = [
      'Next: Install & export',
      'Generate & next',
      'Scan Private Network',
      'Next: Device discovery',
      'Remove Velmorrane from this computer…',
      'Refresh plan',
    ];
    for (const [i, text] of disabledOnTheWayBack.entries()) {
      if (i < 4) await click('Back');
      expect(isDisabled(control(text)), text).toBe(true);
    }
    expect(root.querySelector<HTMLButtonElement>('.installer-deployment-card')!.disabled).toBe(true);
  });

  it('the raw manifest hides the private key and shared secrets until revealed', async () => {
    const manifest = JSON.stringify(
      {
        schema_version: 1,
        kind: 'velmorrane.personal_triangle.device_v1',
        device: { display_name: HOSTILE, peer_id: 'peer-mac' },
        libp2p_identity_key_b64: 'PRIVATEKEYBASE64',
        bootstrap_nodes: [],
        pinning_targets: [],
        swarm_master_secret_hex: 'aa'.repeat(32),
        jwt_secret_hex: 'bb'.repeat(32),
      },
      null,
      2,
    );
    const bridge = new FakeBridge().on('get_triangle_manifest', () => manifest);
    await onStep4(bridge);
    await click('View Raw JSON');
    const shown = () => root.querySelector('.installer-json-modal__content')?.textContent ?? '';
    expect(shown()).toContain('"peer_id": "peer-mac"');
    for (const secret of ['PRIVATEKEYBASE64', 'aa'.repeat(32), 'bb'.repeat(32)]) expect(shown()).not.toContain(secret);
    noMarkupFrom(HOSTILE);
    await click('Show private key and secrets');
    expect(shown()).toBe(manifest);
  });
});

describe("step 0's Next refused by the core", () => {
  it.each([
    { failing: 'set_edge_hostname', line: '.installer-edge-hostname .installer-error-text' },
    { failing: 'set_pds_provider', line: '.installer-pds-section .installer-error-text' },
  ])('$failing: the closed advanced settings open on its message', async ({ failing, line }) => {
    const bridge = new FakeBridge();
    mount(bridge);
    await settle();
    await clickSelector('.installer-deployment-card');
    expect(
      root.querySelector('.velmorrane-advanced-settings .velmorrane-accordion__body')!.hasAttribute('hidden'),
    ).toBe(true);
    bridge.fail(failing, 'Not a name this computer can use.');
    await click('Next: Device discovery');
    expect(heading()).toBe('Where should Velmorrane run?');
    const message = root.querySelector(line);
    expect(message?.textContent).toBe('Not a name this computer can use.');
    expect(message?.closest('[hidden]')).toBeNull();
  });
});

describe('step 0 host name lines', () => {
  it.each([
    { hostname: 'velmorrane.localhost', resolves: true, registered: false, note: false, warning: false },
    { hostname: 'home.lan', resolves: true, registered: false, note: true, warning: false },
    { hostname: 'home.lan', resolves: true, registered: true, note: false, warning: false },
    { hostname: 'example.com', resolves: false, registered: false, note: false, warning: true },
  ])(
    '$hostname resolves=$resolves registered=$registered',
    async ({ hostname, resolves, registered, note, warning }) => {
      const bridge = new FakeBridge().on('get_self_hosted_settings', () => ({
        edge_hostname: hostname,
        client_edge_url: resolves ? null : 'http://127.0.0.1:35480',
        edge_public_url: `http://${hostname}:35480`,
        hostname_resolves_locally: resolves,
        hosts_registered: registered,
        pds: { provider: 'bluesky', customPdsUrl: null, summary: 'Bluesky summary' },
      }));
      mount(bridge);
      await settle();
      await clickSelector('.installer-deployment-card');
      await clickSelector('.velmorrane-accordion__summary');
      const text = root.textContent ?? '';
      expect(text.includes('Hosts entry not registered yet')).toBe(note);
      expect(root.querySelector('.installer-warning-text') !== null).toBe(warning);
      if (warning) expect(text).toContain('will open at http://127.0.0.1:35480 until');
    },
  );
});

describe('step 3 storage limits', () => {
  it('"No limit" clears both limits, unchecking restores 32 GiB and 24 GiB whatever was shown before', async () => {
    const bridge = new FakeBridge();
    await onStep3(bridge);
    // Detected: the form shows at once, never the picker.
    expect(root.querySelector('.installer-device-picker')).toBeNull();
    await type('installer-data-root-manual', '/srv/data');
    const box = () => root.querySelector<HTMLInputElement>('.installer-storage-unlimited-toggle input')!;
    const sizeFields = () => root.querySelectorAll('#installer-max-bytes-local, #installer-warn-bytes-local').length;
    expect([box().checked, sizeFields()]).toEqual([false, 2]);
    const max = root.querySelector<HTMLInputElement>('#installer-max-bytes-local')!;
    max.dispatchEvent(new Event('focus'));
    max.value = '10';
    max.dispatchEvent(new Event('input', { bubbles: true }));
    max.dispatchEvent(new Event('blur'));
    await settle();

    box().click();
    await settle();
    expect([box().checked, sizeFields()]).toEqual([true, 0]);
    box().click();
    await settle();
    expect(sizeFields()).toBe(2);
    await click('Next: Install & export');
    expect(bridge.calls.find(([n]) => n === 'set_triangle_node_storage')?.[1]).toEqual({
      entries: [{ peer_id: 'peer-mac', data_root: '/srv/data', max_bytes: 34359738368, warn_bytes: 25769803776 }],
    });
  });
});
