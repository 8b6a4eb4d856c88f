// Starts Debian's Chromium for the page's browser tests: headless, with a
// fresh temporary profile and none of the background connections a closed
// network refuses.
import { chromium } from 'playwright-core';

const executablePath = process.env.VELMORRANE_CHROMIUM ?? '/usr/bin/chromium';

export function launchChromium() {
  const args = [
    '--disable-gpu',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
  ];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return chromium.launch({ executablePath, headless: true, args });
}
