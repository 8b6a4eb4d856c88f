import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { i18n } from '@lingui/core';
import { activateLocale, t } from '../src/i18n/runtime';
import { messageIds } from '../src/i18n/messageIds';

afterEach(() => vi.restoreAllMocks());

describe('lookup', () => {
  beforeAll(async () => {
    await activateLocale('en');
  });

  it('fills placeholders with plain digits and leaves a missing value empty', () => {
    const blocked = messageIds.installer.wizard.step0.installPlanBlockedCount;
    expect(t(blocked, { count: 1200 })).toBe('1200 items need attention before launch.');
    expect(t(messageIds.installer.wizard.step3.pickDeviceOption, { deviceName: 'Mac' })).toBe('Mac ()');
  });

  it("shows the catalogue's text, not the page's fallback", () => {
    expect(t(messageIds.installer.wizard.step1.title)).toBe('Your devices');
  });

  it("shows a missing id's fallback as written and reports it", () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const text = t({ id: 'installer.nowhere', message: 'Hello {name}' }, { name: 'Ada' });
    expect(text).toBe('Hello {name}');
    expect(warn).toHaveBeenCalledWith(expect.stringContaining('installer.nowhere'));
  });

  it('switches language and falls back to English for a code without a catalogue', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    await activateLocale('de');
    expect(t(messageIds.installer.wizard.device.windows)).toBe('Gaming-PC');
    for (const code of ['it', '__proto__', 'constructor', '../en']) {
      await activateLocale('de');
      await activateLocale(code);
      expect(i18n.locale).toBe('en');
      expect(error).toHaveBeenCalledWith(`Failed to activate locale: ${code}`, expect.any(Error));
    }
  });
});
