import { expect, it } from 'vitest';
import { t } from '../src/i18n/runtime';
import { messageIds } from '../src/i18n/messageIds';

it('fails a lookup while no language is active', () => {
  expect(() => t(messageIds.installer.documentTitle)).toThrow(/No language is active/);
});
