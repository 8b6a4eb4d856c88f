// The built page in Debian's Chromium: language from the browser's locale,
// the picker, the stored choice across a reload, no network, no markup from
// outside texts, and the content security policy.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { launchChromium } from './browser.mjs';
import { serveDist } from './serve.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const dist = join(here, '..', 'dist');
const shots = join(here, '..', 'test-results');

let server;
let browser;

before(async () => {
  mkdirSync(shots, { recursive: true });
  server = await serveDist(dist);
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

/** A page in a fresh context whose requests, console errors and policy violations are recorded. */
async function openPage(locale, init) {
  const context = await browser.newContext({ locale, viewport: { width: 800, height: 600 } });
  const page = await context.newPage();
  const seen = { requests: [], errors: [] };
  page.on('request', (request) => seen.requests.push(request.url()));
  page.on('console', (message) => {
    if (message.type() === 'error') seen.errors.push(message.text());
  });
  page.on('pageerror', (error) => seen.errors.push(String(error)));
  if (init) await page.addInitScript(init);
  await page.goto(`${server.origin}/index.html`);
  await page.waitForSelector('.installer-hero h1');
  return { context, page, seen };
}

const heroTitle = (page) => page.textContent('.installer-hero h1');

// The title changes as soon as a catalogue is active; the page is drawn again on the next frame.
async function heroShows(page, text) {
  await page
    .waitForFunction((t) => document.querySelector('.installer-hero h1')?.textContent === t, text, { timeout: 10_000 })
    .catch(() => {});
  assert.equal(await heroTitle(page), text);
}

function assertStayedHome(seen) {
  const foreign = seen.requests.filter((url) => !url.startsWith(`${server.origin}/`));
  assert.deepEqual(foreign, [], "every request stays on the page's own origin");
  assert.deepEqual(seen.errors, [], 'no console errors, no policy violations');
}

test("boots in the browser's language, switches from the picker and keeps the choice after a reload", async () => {
  const { context, page, seen } = await openPage('de-DE');
  assert.equal(await page.title(), 'Velmorrane-Installer');
  await heroShows(page, 'Triangle-Installer');
  assert.equal(await page.textContent('.velmorrane-language-picker__trigger'), '🇩🇪');
  await page.locator('.installer-hero').screenshot({ path: join(shots, 'hero-de.png') });

  await page.click('.velmorrane-language-picker__trigger');
  await page.click('#installer-language-dropdown li#fr a');
  await page.waitForFunction(() => document.title === 'Installateur Velmorrane');
  await heroShows(page, 'Installateur du triangle');
  assert.equal(await page.evaluate(() => localStorage.getItem('velmorrane.locale')), 'fr');

  await page.reload();
  await page.waitForSelector('.installer-hero h1');
  await page.waitForFunction(() => document.title === 'Installateur Velmorrane');
  await heroShows(page, 'Installateur du triangle');
  assert.equal(await page.textContent('.velmorrane-language-picker__trigger'), '🇫🇷');
  await page.locator('.installer-hero').screenshot({ path: join(shots, 'hero-fr.png') });

  assert.ok(
    seen.requests.some((url) => /\/assets\/messages-[\w-]+\.js$/.test(url)),
    'catalogues load as modules',
  );
  assertStayedHome(seen);
  await context.close();
});

for (const [browserLocale, stored, title, flag] of [
  ['fi-FI', null, 'Velmorrane Installer', '🇵🇭'],
  ['pt-PT', null, 'Instalador Velmorrane', '🇧🇷'],
  ['ja-JP', null, 'Velmorrane Installer', '🇺🇸'],
  ['fr-FR', 'es', 'Instalador de Velmorrane', '🇪🇸'],
]) {
  test(`browser ${browserLocale}, stored ${stored}: title ${title}`, async () => {
    const init = stored ? `localStorage.setItem("velmorrane.locale", ${JSON.stringify(stored)})` : undefined;
    const { context, page, seen } = await openPage(browserLocale, init);
    await page.waitForFunction((t) => document.title === t, title);
    assert.equal(await page.textContent('.velmorrane-language-picker__trigger'), flag);
    assertStayedHome(seen);
    await context.close();
  });
}

test('the picker works from the keyboard', async () => {
  const { context, page, seen } = await openPage('en-US');
  const list = page.locator('#installer-language-dropdown');
  await page.focus('.velmorrane-language-picker__trigger');
  await page.keyboard.press('Enter');
  await list.waitFor({ state: 'visible' });
  await page.keyboard.press('Escape');
  await list.waitFor({ state: 'hidden' });
  await page.reload();
  await page.focus('.velmorrane-language-picker__trigger');
  await page.keyboard.press('Enter');
  // The kit moves the focus into the open list.
  await page.waitForFunction(() => document.activeElement?.id === 'installer-language-dropdown');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.title === 'Instalador de Velmorrane');
  assert.equal(await page.evaluate(() => localStorage.getItem('velmorrane.locale')), 'es');
  assertStayedHome(seen);
  await context.close();
});

test('a stored code without a catalogue comes up in English and stays stored', async () => {
  const { context, page, seen } = await openPage('de-DE', `localStorage.setItem("velmorrane.locale", "it")`);
  await heroShows(page, 'Triangle Installer');
  assert.equal(await page.textContent('.velmorrane-language-picker__trigger'), '🇺🇸');
  assert.equal(await page.evaluate(() => localStorage.getItem('velmorrane.locale')), 'it');
  assert.equal(seen.errors.length, 1);
  assert.match(seen.errors[0], /Failed to activate locale: it/);
  await context.close();
});

test("the page's own script and styles obey the content security policy; inline script is refused", async () => {
  const { context, page, seen } = await openPage('en-US');
  const inlineRan = await page.evaluate(() => {
    const script = document.createElement('script');
    script.textContent = 'window.__inlineRan = true';
    document.head.append(script);
    return window.__inlineRan === true;
  });
  assert.equal(inlineRan, false);
  // The refused inline script is the only violation.
  assert.equal(seen.errors.filter((e) => !/Content Security Policy/.test(e)).length, 0);
  const iconFont = await page.evaluate(async () => {
    await document.fonts.load('24px "Material Symbols Outlined"', 'check_circle');
    return document.fonts.check('24px "Material Symbols Outlined"', 'check_circle');
  });
  assert.equal(iconFont, true, "the icon font loads from the page's origin");
  const foreign = seen.requests.filter((url) => !url.startsWith(`${server.origin}/`));
  assert.deepEqual(foreign, []);
  await context.close();
});
