// The whole wizard in headless Chromium, from step 0 to Express install, with the
// real installer core behind the page wherever this machine can run its commands.
//
//   node e2e/wizard/run.mjs            (from apps/installer-gui, after `npm ci`)
//
// Needs the core's windowless driver (build/tests/velmorrane-core-cli, or the path
// in VELMORRANE_CORE_CLI) and /usr/bin/chromium (or VELMORRANE_CHROMIUM). Writes a
// screenshot of every step into e2e/wizard/screenshots. Exits non-zero on failure.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, extname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { CoreProcess, shapeOf, shellHandler } from './core.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const appDir = resolve(here, '../..');
const repoDir = resolve(appDir, '../..');
const cliPath = process.env.VELMORRANE_CORE_CLI ?? join(repoDir, 'build/tests/velmorrane-core-cli');
const chromiumPath = process.env.VELMORRANE_CHROMIUM ?? '/usr/bin/chromium';
const shotsDir = join(here, 'screenshots');
const HOSTILE = '<img src=x onerror=alert(1)>';
const LOCALES = ['en', 'es', 'pt-BR', 'fr', 'de', 'fil'];

const recorded = JSON.parse(readFileSync(join(here, 'recorded.json'), 'utf8'));

function buildPage() {
  execFileSync('npm', ['run', 'catalogues'], { cwd: appDir, stdio: 'inherit' });
  execFileSync('npx', ['vite', 'build', '--logLevel', 'warn'], { cwd: appDir, stdio: 'inherit' });
}

const TYPES = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.png': 'image/png',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
};

/** The built page on a loopback port of our own. */
function servePage(distDir) {
  const server = createServer((req, res) => {
    const path = new URL(req.url, 'http://127.0.0.1').pathname;
    const file = resolve(distDir, `.${path === '/' ? '/index.html' : path}`);
    if (!file.startsWith(distDir) || !existsSync(file)) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' });
    res.end(readFileSync(file));
  });
  return new Promise((ok) => server.listen(0, '127.0.0.1', () => ok(server)));
}

function sandbox() {
  const root = mkdtempSync(join(tmpdir(), 'velmorrane-wizard-e2e-'));
  const dirs = { root, home: join(root, 'home'), system: join(root, 'system'), tmp: join(root, 'tmp'), data: join(root, 'home', 'VelmorraneData') };
  for (const dir of Object.values(dirs)) mkdirSync(dir, { recursive: true });
  return dirs;
}

function startCore(box) {
  const env = { HOME: box.home, TMPDIR: box.tmp, PATH: '/usr/bin:/bin', HOSTNAME: 'wizard-e2e-host', VELMORRANE_LOG: 'info' };
  return new CoreProcess(cliPath, env);
}

/** The page's shell channel, answered from Node. */
async function installShell(context, handle) {
  await context.exposeBinding('__velmorraneInvoke', (_source, cmd, args) => handle(cmd, args));
  await context.addInitScript(() => {
    globalThis.__VELMORRANE_SHELL__ = {
      invoke: async (cmd, args) => {
        const answer = await globalThis.__velmorraneInvoke(cmd, args);
        if ('err' in answer) throw answer.err;
        return answer.ok;
      },
    };
  });
}

const primaryNav = (page, nth = 0) =>
  page.locator('.installer-wizard-nav').nth(nth).locator('a.btn:not(.installer-btn-secondary)');

async function noMarkupFrom(page, alerts) {
  assert.equal(await page.locator('.installer-wizard img').count(), 0, 'an outside name became markup');
  assert.deepEqual(alerts, [], 'a script ran from an outside name');
}

/** Steps 0 to 4 through the controls; in English also Express install and the screenshots. */
async function walk(page, { code, shots, install, handler, alerts }) {
  const shot = async (name) => {
    if (shots) await page.screenshot({ path: join(shotsDir, `${name}.png`), fullPage: true });
  };
  await page.waitForSelector('.installer-deployment-card');
  await page.locator('.installer-deployment-card').first().click();
  await page.waitForSelector('.installer-prerequisites__status--ready');
  await page.locator('.velmorrane-advanced-settings .velmorrane-accordion__summary').click();
  await shot('step-0-hosting');
  // A typed host name comes back inside the core's refusal, drawn as text.
  await page.fill('#installer-edge-hostname', HOSTILE);
  await primaryNav(page).click();
  await page.waitForSelector('.installer-edge-hostname .installer-error-text');
  await noMarkupFrom(page, alerts);
  await page.fill('#installer-edge-hostname', 'velmorrane.localhost');
  await primaryNav(page).click();

  await page.waitForSelector('#installer-device-ip-0');
  await page.locator('.installer-actions-row a.btn').click();
  await page.waitForFunction((name) => document.querySelector('label[for="installer-device-ip-1"]')?.textContent === name, HOSTILE);
  await page.fill('#installer-device-ip-0', HOSTILE);
  await noMarkupFrom(page, alerts);
  await shot('step-1-devices');
  await primaryNav(page).click();

  await page.waitForSelector('#installer-device-ip-0', { state: 'detached' });
  await primaryNav(page).click();
  await page.waitForSelector('.installer-peer-block');
  const names = await page.locator('.installer-peer-block__name').allTextContents();
  assert.ok(names.includes(HOSTILE), `identity names ${JSON.stringify(names)}`);
  await noMarkupFrom(page, alerts);
  await shot('step-2-identities');
  await primaryNav(page, 1).click();

  // The core may recognise this computer by its name; otherwise the user picks it.
  await page.waitForSelector('.installer-device-picker__choice, #installer-data-root-manual');
  if (await page.locator('.installer-device-picker__choice').count()) {
    await page.locator('.installer-device-picker__choice').first().click();
  }
  await page.waitForSelector('#installer-data-root-manual');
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
    await page.locator('.installer-device-block > a.btn:not(.installer-btn-secondary)').first().click();
    await page.waitForSelector('.installer-install-complete');
    await page.locator('.installer-install-complete__details summary').click();
    await shot('step-4-installed');
    // The real manifest's private key and secrets stay hidden until revealed.
    const manifestCall = await page.evaluate(() => globalThis.__VELMORRANE_SHELL__.invoke('get_triangle_manifest', {}));
    const manifest = JSON.parse(manifestCall);
    await page.locator('a.btn', { hasText: 'View Raw JSON' }).click();
    await page.waitForSelector('.installer-json-modal__content pre');
    const shown = await page.locator('.installer-json-modal__content').textContent();
    for (const key of ['libp2p_identity_key_b64', 'swarm_master_secret_hex', 'jwt_secret_hex']) {
      assert.ok(!shown.includes(manifest[key]), `${key} shown in the clear`);
    }
    assert.ok(shown.includes(manifest.device.peer_id));
    await shot('step-4-raw-json');
    await page.locator('.installer-json-modal__header .installer-text-button').last().click();
  }
  await noMarkupFrom(page, alerts);
  return code;
}

/** Recorded answers of commands the core also answers here must keep the core's shape. */
async function checkRecordedShapes(core) {
  const checked = [];
  for (const cmd of ['get_install_plan_cmd', 'discover_tailscale_devices']) {
    const real = await core.call(cmd, {});
    if ('err' in real) {
      console.log(`recorded ${cmd}: the core cannot answer it here (${real.err})`);
      continue;
    }
    assert.deepEqual(shapeOf(recorded[cmd]), shapeOf(real.ok), `recorded ${cmd} no longer matches the core's answer`);
    checked.push(cmd);
  }
  assert.ok(checked.includes('get_install_plan_cmd'), 'the install plan answer was not compared');
}

async function main() {
  assert.ok(existsSync(cliPath), `no core driver at ${cliPath} (build velmorrane-core-cli)`);
  buildPage();
  mkdirSync(shotsDir, { recursive: true });
  const box = sandbox();
  const core = startCore(box);
  const server = await servePage(join(appDir, 'dist'));
  const url = `http://127.0.0.1:${server.address().port}/`;
  const context = await chromium.launchPersistentContext(join(box.root, 'profile'), {
    executablePath: chromiumPath,
    headless: true,
    viewport: { width: 800, height: 600 },
    args: [
      '--no-sandbox',
      '--headless',
      '--disable-gpu',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
  const answers = { ...recorded, 'dialog:open': box.data };
  const handler = shellHandler(core, answers);
  handler.dataDir = box.data;
  await installShell(context, handler.handle);
  const failures = [];
  try {
    await checkRecordedShapes(core);
    for (const code of LOCALES) {
      const page = await context.newPage();
      const alerts = [];
      const missing = [];
      page.on('dialog', async (dialog) => {
        alerts.push(dialog.message());
        await dialog.dismiss();
      });
      page.on('console', (msg) => {
        if (/Missing message|Failed to activate locale/.test(msg.text())) missing.push(msg.text());
      });
      page.on('pageerror', (error) => failures.push(`${code}: ${error.message}`));
      await page.addInitScript((locale) => localStorage.setItem('velmorrane.locale', locale), code);
      await page.goto(url);
      try {
        await walk(page, { code, shots: code === 'en', install: code === 'en', handler, alerts });
        if (missing.length) failures.push(`${code}: ${missing.join('; ')}`);
        else console.log(`ok ${code}: steps 0 to 4`);
      } catch (error) {
        await page.screenshot({ path: join(box.root, `failure-${code}.png`), fullPage: true });
        failures.push(`${code}: ${error.stack ?? error}`);
      }
      await page.close();
    }
    if (failures.length) throw new Error('the walk failed');
    const called = new Set(handler.log.map(([cmd]) => cmd));
    for (const cmd of ['get_self_hosted_settings', 'set_edge_hostname', 'set_pds_provider', 'generate_identities', 'get_storage_step_context', 'set_triangle_node_storage', 'list_storage_roots_cmd', 'get_triangle_manifest']) {
      assert.ok(called.has(cmd), `${cmd} was never called`);
    }
    const realFailures = handler.log.filter(([cmd, , answer]) => 'err' in answer && !(cmd in recorded));
    assert.deepEqual(realFailures, [], 'the core refused a call of the walk');
  } catch (error) {
    failures.push(String(error.stack ?? error));
  } finally {
    await context.close();
    server.close();
    await core.close();
    if (!failures.length && !process.env.KEEP_SANDBOX) rmSync(box.root, { recursive: true, force: true });
  }
  if (failures.length) {
    console.error(failures.join('\n'));
    console.error(`sandbox kept at ${box.root}`);
    process.exit(1);
  }
  console.log(`wizard end to end: ok; screenshots in ${shotsDir}`);
}

await main();
