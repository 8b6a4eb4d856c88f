// The whole wizard in headless Chromium, from step 0 to Express install, with the
// real installer core behind the page wherever this machine can run its commands
// and recorded answers (recorded.json) for what needs macOS.
//
// Run by `npm run test:browser` after the page is built (`dist`) and the core's
// windowless driver is built (build/tests/velmorrane-core-cli; VELMORRANE_BUILD_DIR
// or VELMORRANE_CORE_CLI name another one). With VELMORRANE_WIZARD_SCREENSHOTS=1 the
// screenshots of every step are written into e2e/wizard/screenshots (the README's
// pictures); otherwise into test-results.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { launchChromium } from '../browser.mjs';
import { serveDist } from '../serve.mjs';
import { CoreProcess, shapeOf, shellHandler } from './core.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const appDir = resolve(here, '../..');
const repoDir = resolve(appDir, '../..');
const buildDir = process.env.VELMORRANE_BUILD_DIR ?? join(repoDir, 'build');
const cliPath = process.env.VELMORRANE_CORE_CLI ?? join(buildDir, 'tests/velmorrane-core-cli');
const shotsDir = process.env.VELMORRANE_WIZARD_SCREENSHOTS ? join(here, 'screenshots') : join(appDir, 'test-results');
const HOSTILE = '<img src=x onerror=alert(1)>';
const OTHER_LOCALES = ['es', 'pt-BR', 'fr', 'de', 'fil'];

const recorded = JSON.parse(readFileSync(join(here, 'recorded.json'), 'utf8'));
// The README's pictures show plain device names; the recorded discovery carries markup.
const PLAIN_DISCOVERY = [
  { name: 'gaming-pc', ip: '100.64.0.2', type: 'windows' },
  { name: 'razr-phone', ip: '100.64.0.3', type: 'android' },
];

/**
 * `handle` without the core's guess of which device this computer is (it falls
 * back to the Mac slot), so step 3 offers its device picker.
 */
function unrecognised(handle) {
  return async (cmd, args) => {
    const answer = await handle(cmd, args);
    return cmd === 'get_storage_step_context' && 'ok' in answer
      ? { ok: { ...answer.ok, detected_peer: null } }
      : answer;
  };
}

/** `handle` with `cmd` held back until open() is called (to see an operation under way). */
function gated(handle, cmd) {
  let open;
  const opened = new Promise((resolve) => (open = resolve));
  return {
    open,
    handle: async (c, args) => {
      if (c === cmd) await opened;
      return handle(c, args);
    },
  };
}

function sandbox() {
  const root = mkdtempSync(join(tmpdir(), 'velmorrane-wizard-e2e-'));
  const dirs = { root, home: join(root, 'home'), tmp: join(root, 'tmp'), data: join(root, 'home', 'VelmorraneData') };
  for (const dir of Object.values(dirs)) mkdirSync(dir, { recursive: true });
  return dirs;
}

/** The page's shell channel, answered from Node. */
async function installShell(context, handle) {
  await context.exposeBinding('__velmorraneInvoke', (_source, cmd, args) => handle(cmd, args));
  await context.addInitScript(() => {
    globalThis.invoke = async (cmd, args) => {
      const answer = await globalThis.__velmorraneInvoke(cmd, args);
      if ('err' in answer) throw answer.err;
      return answer.ok;
    };
  });
}

const primaryNav = (page, nth = 0) =>
  page.locator('.installer-wizard-nav').nth(nth).locator('button.btn:not(.installer-btn-secondary)');

async function noMarkupFrom(page, alerts) {
  assert.equal(await page.locator('.installer-wizard img').count(), 0, 'an outside name became markup');
  assert.deepEqual(alerts, [], 'a script ran from an outside name');
}

/** Every text field's input is as wide as its wrapper (the kit draws them at their own width). */
async function assertFieldsFillWrappers(page) {
  const fields = await page.$$eval('.velmorrane-input-wrapper', (wrappers) =>
    wrappers
      .filter((w) => !w.querySelector('.velmorrane-byte-size-input'))
      .map((w) => ({
        id: w.querySelector('input').id,
        input: w.querySelector('input').getBoundingClientRect().width,
        wrapper: w.getBoundingClientRect().width,
      })),
  );
  assert.ok(fields.length > 0, 'no text field on this step');
  for (const { id, input, wrapper } of fields)
    assert.ok(Math.abs(input - wrapper) < 1, `#${id}: ${input}px in ${wrapper}px`);
}

/**
 * Steps 0 to 4 through the controls; with `install` also Express install. With
 * hostile names a refused host name, a discovered device and a typed address
 * carry markup, which must come out as text; the screenshots take plain names.
 */
async function walk(page, { shots, install, handler, alerts, hostile = true, installGate }) {
  const shot = async (name) => {
    if (!shots) return;
    // A picture of the settled page: no click ripple or transition half-way.
    await page.waitForFunction(() =>
      [...document.querySelectorAll('.waves-effect')].every((el) => !el.style.backgroundImage.startsWith('radial')),
    );
    await page.evaluate(() =>
      Promise.all(
        document
          .getAnimations()
          .filter((a) => a.effect?.getComputedTiming().endTime !== Infinity)
          .map((a) => a.finished.catch(() => {})),
      ),
    );
    await page.screenshot({ path: join(shotsDir, `${name}.png`), fullPage: true });
  };
  await page.waitForSelector('.installer-deployment-card');
  await page.locator('.installer-deployment-card').first().click();
  await page.waitForSelector('.installer-prerequisites__status--ready');
  await page.locator('.velmorrane-advanced-settings .velmorrane-accordion__summary').click();
  await shot('step-0-hosting');
  if (!hostile) {
    // The custom provider's field too; each provider card has its title above its text.
    await page.locator('.installer-pds-card__logo--custom').click();
    await page.waitForSelector('#installer-pds-custom-url');
    await assertFieldsFillWrappers(page);
    const cards = await page.$$eval('.installer-pds-card__text', (texts) =>
      texts.map((t) => [t.children[0].getBoundingClientRect(), t.children[1].getBoundingClientRect()]),
    );
    assert.equal(cards.length, 4);
    for (const [title, text] of cards)
      assert.ok(title.bottom <= text.top, `title ${JSON.stringify(title)} beside ${JSON.stringify(text)}`);
    await page.locator('.installer-pds-card__logo--bluesky').click();
  } else {
    // A typed host name comes back inside the core's refusal, drawn as text.
    await page.fill('#installer-edge-hostname', HOSTILE);
    await primaryNav(page).click();
    await page.waitForSelector('.installer-edge-hostname .installer-error-text');
    await noMarkupFrom(page, alerts);
    await page.fill('#installer-edge-hostname', 'velmorrane.localhost');
  }
  await primaryNav(page).click();

  await page.waitForSelector('#installer-device-ip-0');
  await page.locator('.installer-actions-row button.btn').click();
  const discovered = hostile ? HOSTILE : PLAIN_DISCOVERY[0].name;
  await page.waitForFunction(
    (name) => document.querySelector('label[for="installer-device-ip-1"]')?.textContent === name,
    discovered,
  );
  await page.fill('#installer-device-ip-0', hostile ? HOSTILE : '100.64.0.1');
  await noMarkupFrom(page, alerts);
  if (!hostile) await assertFieldsFillWrappers(page);
  await shot('step-1-devices');
  await primaryNav(page).click();

  await page.waitForSelector('#installer-device-ip-0', { state: 'detached' });
  await primaryNav(page).click();
  await page.waitForSelector('.installer-peer-block');
  const names = await page.locator('.installer-peer-block__name').allTextContents();
  assert.ok(names.includes(discovered), `identity names ${JSON.stringify(names)}`);
  await noMarkupFrom(page, alerts);
  await shot('step-2-identities');
  await primaryNav(page, 1).click();

  // The core may recognise this computer by its name; otherwise the user picks it.
  await page.waitForSelector('.installer-device-picker__choice, #installer-data-root-manual');
  if (await page.locator('.installer-device-picker__choice').count()) {
    await shot('step-3-device-picker');
    await page.locator('.installer-device-picker__choice').first().click();
  } else {
    assert.ok(!shots, "the core recognised this computer, so the device picker's picture cannot be taken");
  }
  await page.waitForSelector('#installer-data-root-manual');
  if (!hostile) await assertFieldsFillWrappers(page);
  // The home folder opens on the core's listing of this sandbox's folders.
  await page.locator('button.velmorrane-path-tree__toggle').first().click();
  await page.waitForSelector('.velmorrane-path-tree__children .velmorrane-path-tree__label');
  await page.locator('.velmorrane-path-tree__toolbar button').click();
  await page.waitForFunction(
    (path) => document.querySelector('#installer-data-root-manual')?.value === path,
    handler.dataDir,
  );
  await page.waitForSelector('.velmorrane-path-tree__selected');
  await shot('step-3-storage');
  await primaryNav(page).click();

  await page.waitForSelector('.installer-uninstall-block');
  if (install) {
    await page.locator('.installer-device-block > button.btn:not(.installer-btn-secondary)').first().click();
    if (installGate) {
      await page.waitForSelector('.installer-install-progress');
      await shot('step-4-installing');
      installGate.open();
    }
    await page.waitForSelector('.installer-install-complete');
    await page.locator('.installer-install-complete__details summary').click();
    await shot('step-4-installed');
    // The real manifest's private key and secrets stay hidden until revealed.
    const manifestCall = await page.evaluate(() => globalThis.invoke('get_triangle_manifest', {}));
    const manifest = JSON.parse(manifestCall);
    await page.locator('button.btn', { hasText: 'View Raw JSON' }).click();
    await page.waitForSelector('.installer-json-modal__content pre');
    const shown = await page.locator('.installer-json-modal__content').textContent();
    for (const key of ['libp2p_identity_key_b64', 'swarm_master_secret_hex', 'jwt_secret_hex']) {
      assert.ok(!shown.includes(manifest[key]), `${key} shown in the clear`);
    }
    assert.ok(shown.includes(manifest.device.peer_id));
    await shot('step-4-raw-json');
    await page.locator('.installer-json-modal__header .installer-text-button').last().click();
    // The export's outcome, the core's message or its refusal, shows in the card.
    await page.locator('button.btn', { hasText: 'Export triangle JSON (ZIP)' }).click();
    await page.waitForSelector('.installer-success-detail, .card-content > .installer-error-text');
  }
  await noMarkupFrom(page, alerts);
}

let box;
let core;
let server;
let browser;
let handler;

before(async () => {
  assert.ok(existsSync(cliPath), `no core driver at ${cliPath}: build velmorrane-core-cli`);
  assert.ok(existsSync(join(appDir, 'dist', 'index.html')), 'the page is not built: npm run build');
  mkdirSync(shotsDir, { recursive: true });
  box = sandbox();
  core = new CoreProcess(cliPath, box.root, {
    HOME: box.home,
    TMPDIR: box.tmp,
    PATH: '/usr/bin:/bin',
    HOSTNAME: 'wizard-e2e-host',
  });
  handler = shellHandler(core, { ...recorded, 'dialog.open': box.data });
  handler.dataDir = box.data;
  server = await serveDist(join(appDir, 'dist'));
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  await server?.close();
  await core?.close();
  if (box) rmSync(box.root, { recursive: true, force: true });
});

/** A fresh page in `code`, its alerts, missing messages and script errors recorded. */
async function openWizard(code, handle = handler.handle) {
  const context = await browser.newContext({ viewport: { width: 800, height: 600 } });
  await installShell(context, handle);
  await context.addInitScript((locale) => localStorage.setItem('velmorrane.locale', locale), code);
  const page = await context.newPage();
  const seen = { alerts: [], problems: [] };
  page.on('dialog', async (dialog) => {
    seen.alerts.push(dialog.message());
    await dialog.dismiss();
  });
  page.on('console', (msg) => {
    if (msg.type() === 'error' || /Missing message/.test(msg.text())) seen.problems.push(msg.text());
  });
  page.on('pageerror', (error) => seen.problems.push(String(error)));
  await page.goto(`${server.origin}/index.html`);
  return { context, page, seen };
}

// The recorded commands that only read this machine, so the core can be asked
// them here; the others install, remove, build or open something.
const READ_ONLY_RECORDED = ['get_install_plan_cmd', 'discover_tailscale_devices'];

test('recorded answers keep the shape of what the core answers', async () => {
  const compared = [];
  for (const cmd of READ_ONLY_RECORDED) {
    const real = await core.call(cmd, {});
    if ('err' in real) {
      // A refusal that needs macOS (no Tailscale app here), never a missing command.
      assert.doesNotMatch(real.err, /not implemented|command \S+ not found/i, `${cmd}: ${real.err}`);
      continue;
    }
    assert.deepEqual(shapeOf(recorded[cmd]), shapeOf(real.ok), `recorded ${cmd} no longer matches the core`);
    compared.push(cmd);
  }
  assert.ok(compared.includes('get_install_plan_cmd'));
});

test('English: step 0 to Express install with outside names drawn as text', async () => {
  const { context, page, seen } = await openWizard('en');
  const before = handler.log.length;
  await walk(page, { shots: false, install: true, handler, alerts: seen.alerts });
  assert.deepEqual(seen.problems, []);
  const calls = handler.log.slice(before);
  const called = new Set(calls.map(([cmd]) => cmd));
  for (const cmd of [
    'get_self_hosted_settings',
    'set_edge_hostname',
    'set_pds_provider',
    'generate_identities',
    'get_storage_step_context',
    'set_triangle_node_storage',
    'list_storage_roots_cmd',
    'list_storage_dir_children_cmd',
    'install_self_hosted',
    'get_triangle_manifest',
    'export_bundles',
  ]) {
    assert.ok(called.has(cmd), `${cmd} was never called`);
  }
  // Only the host name typed to be refused may fail among the core's own answers
  // (folders, storage roots and the export included: none of them is recorded).
  const refused = calls.filter(([cmd, , answer]) => 'err' in answer && !(cmd in recorded)).map(([cmd]) => cmd);
  assert.deepEqual(refused, ['set_edge_hostname']);
  await context.close();
});

test('English with plain names: fields fill their wrappers, and the pictures of every step', async () => {
  const plain = shellHandler(core, {
    ...recorded,
    discover_tailscale_devices: PLAIN_DISCOVERY,
    'dialog.open': box.data,
  });
  plain.dataDir = box.data;
  const installGate = gated(plain.handle, 'install_self_hosted');
  const { context, page, seen } = await openWizard('en', unrecognised(installGate.handle));
  await walk(page, { shots: true, install: true, handler: plain, alerts: seen.alerts, hostile: false, installGate });
  assert.deepEqual(seen.problems, []);
  const refused = plain.log.filter(([cmd, , answer]) => 'err' in answer && !(cmd in recorded)).map(([cmd]) => cmd);
  assert.deepEqual(refused, []);
  await context.close();
});

/** Presses Tab (Shift+Tab with `back`) and describes what has focus then, or null for the page itself. */
async function pressTab(page, back = false) {
  await page.keyboard.press(back ? 'Shift+Tab' : 'Tab');
  return page.evaluate(() => {
    const el = document.activeElement;
    if (!el || el === document.body) return null;
    globalThis.focusCount = (globalThis.focusCount ?? 0) + 1;
    el.dataset.focusKey ??= String(globalThis.focusCount);
    const style = getComputedStyle(el);
    return {
      key: el.dataset.focusKey,
      label: el.matches('button.btn') ? el.textContent.trim() : null,
      description: `${el.tagName.toLowerCase()}.${[...el.classList].join('.')} ${el.id || el.textContent.trim().slice(0, 40)}`,
      // Focus is visible when the element matches :focus-visible and draws an outline or ring.
      visible:
        el.matches(':focus-visible') &&
        ((style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) > 0) || style.boxShadow !== 'none'),
    };
  });
}

/** Moves the focus with Tab (or Shift+Tab) to the button labelled `label`, or the element matching `selector`. */
async function tabTo(page, { label, selector, back = false }) {
  for (let presses = 0; presses < 80; presses += 1) {
    const focused = await pressTab(page, back);
    if (!focused) continue;
    if (label !== undefined && focused.label === label) return;
    if (selector && (await page.evaluate((sel) => document.activeElement.matches(sel), selector))) return;
  }
  throw new Error(`the tab key never reached ${label ?? selector}`);
}

/**
 * Tabs once round the whole page: every enabled push button on screen is reached,
 * every element that takes focus shows it, and no disabled push button takes it.
 */
async function assertKeyboardReachesButtons(page, { disabled = [] } = {}) {
  const cycle = [];
  for (let presses = 0; ; presses += 1) {
    assert.ok(presses < 150, 'the tab key never came round');
    const focused = await pressTab(page);
    if (!focused) continue;
    if (cycle.some((f) => f.key === focused.key)) break;
    cycle.push(focused);
  }
  const onScreen = await page.$$eval('button.btn', (buttons) =>
    buttons.filter((b) => b.checkVisibility()).map((b) => ({ label: b.textContent.trim(), disabled: b.disabled })),
  );
  const reached = cycle.map((f) => f.label).filter((label) => label !== null);
  const enabled = onScreen.filter((b) => !b.disabled).map((b) => b.label);
  assert.deepEqual([...reached].sort(), [...enabled].sort(), 'the tab key reaches exactly the enabled push buttons');
  for (const label of disabled) {
    assert.ok(
      onScreen.some((b) => b.disabled && b.label === label),
      `"${label}" is not a disabled push button`,
    );
  }
  const unseen = cycle.filter((f) => !f.visible).map((f) => f.description);
  assert.deepEqual(unseen, [], 'focus is visible on every element that takes it');
}

test('English from the keyboard alone: step 0 to the end of Express install', async () => {
  const installGate = gated(handler.handle, 'install_self_hosted');
  const { context, page, seen } = await openWizard('en', unrecognised(installGate.handle));
  const key = (name) => page.keyboard.press(name);
  await page.waitForSelector('.installer-deployment-card');

  // The language picker: Space opens it and chooses, the arrow keys move through it.
  for (const [moves, title] of [
    [['ArrowDown', 'ArrowDown'], 'Instalador de Velmorrane'],
    [['ArrowDown', 'ArrowDown', 'ArrowUp'], 'Velmorrane Installer'],
  ]) {
    await tabTo(page, { selector: '.velmorrane-language-picker__trigger' });
    await key('Space');
    await page.waitForFunction(() => document.activeElement?.id === 'installer-language-dropdown');
    for (const move of moves) await key(move);
    await key('Space');
    await page.waitForFunction((t) => document.title === t, title);
    await page.locator('#installer-language-dropdown').waitFor({ state: 'hidden' });
  }
  // The title changes at once; the page is drawn in English on the next frame.
  await page.waitForFunction(() => document.querySelector('.installer-hero h1')?.textContent === 'Triangle Installer');

  // Step 0: Next stays out of reach until the home server is chosen.
  await assertKeyboardReachesButtons(page, { disabled: ['Next: Device discovery'] });
  await tabTo(page, { selector: '.installer-deployment-card' });
  await key('Space');
  await page.waitForSelector('.installer-prerequisites__status--ready');
  await tabTo(page, { selector: '.velmorrane-advanced-settings .velmorrane-accordion__summary' });
  await key('Enter');
  await page.waitForSelector('#installer-edge-hostname');
  await assertKeyboardReachesButtons(page);
  await tabTo(page, { label: 'Next: Device discovery', back: true });
  await key('Enter');

  // Step 1: addresses typed field after field.
  await page.waitForSelector('#installer-device-ip-0');
  await tabTo(page, { selector: '#installer-device-ip-0' });
  for (const address of ['100.64.0.1', '100.64.0.2', '100.64.0.3']) {
    await page.keyboard.type(address);
    await key('Tab');
  }
  await assertKeyboardReachesButtons(page);
  await tabTo(page, { label: 'Next: Generate identities' });
  await key('Space');

  // Step 2.
  await tabTo(page, { label: 'Generate & next' });
  await key('Enter');
  await page.waitForSelector('.installer-peer-block');
  await assertKeyboardReachesButtons(page);
  await tabTo(page, { label: 'Next: Storage & policy', back: true });
  await key('Space');

  // Step 3: the device picker, then the folder chooser from its button.
  await page.waitForSelector('.installer-device-picker__choice');
  await assertKeyboardReachesButtons(page);
  await tabTo(page, { selector: '.installer-device-picker__choice' });
  await key('Enter');
  await page.waitForSelector('#installer-data-root-manual');
  await tabTo(page, { label: 'Browse…' });
  await key('Enter');
  await page.waitForFunction((path) => document.querySelector('#installer-data-root-manual')?.value === path, box.data);
  await assertKeyboardReachesButtons(page);
  await tabTo(page, { label: 'Next: Install & export' });
  await key('Enter');

  // Step 4: Express install; while it runs its disabled buttons are skipped.
  await page.waitForSelector('.installer-uninstall-block');
  await page.waitForSelector('.installer-prerequisites__status--ready');
  await assertKeyboardReachesButtons(page);
  await tabTo(page, { label: 'Express install', back: true });
  await key('Enter');
  await page.waitForSelector('.installer-install-progress');
  await assertKeyboardReachesButtons(page, { disabled: ['Installing…', 'Remove home server', 'Uninstall Velmorrane'] });
  installGate.open();
  // The install has ended once its buttons are offered again.
  await page.waitForSelector('.installer-install-complete');
  await page.waitForSelector('.installer-btn-danger:not(:disabled)');
  await assertKeyboardReachesButtons(page, { disabled: ['Installed'] });
  assert.deepEqual(seen.problems, []);
  await context.close();
});

for (const code of OTHER_LOCALES) {
  test(`${code}: steps 0 to 4 with every message in the catalogue`, async () => {
    const { context, page, seen } = await openWizard(code);
    await walk(page, { shots: false, install: false, handler, alerts: seen.alerts });
    assert.deepEqual(seen.problems, []);
    await context.close();
  });
}
