import { describe, expect, it } from 'vitest';
import { LOCALE_STORAGE_KEY, readStoredLocale, resolveInitialLocale } from '../src/i18n/locales';

describe('resolveInitialLocale', () => {
  it.each([
    // stored, browser language, expected
    [null, 'de-DE', 'de'],
    [null, 'fi-FI', 'fil'],
    [null, 'fi', 'fil'],
    [null, 'pt-PT', 'pt-BR'],
    [null, 'pt-BR', 'pt-BR'],
    [null, 'fr-CA', 'fr'],
    [null, 'ja-JP', 'en'],
    [null, 'es', 'es'],
    [null, 'PT-br', 'en'],
    [null, '', 'en'],
    [null, undefined, 'en'],
    ['es', 'fr-FR', 'es'],
    ['it', 'de-DE', 'it'],
    ['', 'de-DE', 'de'],
  ])('stored %j, browser %j gives %j', (stored, browserLanguage, expected) => {
    expect(resolveInitialLocale(stored, browserLanguage)).toBe(expected);
  });

  it('reads the stored choice, and survives a storage that refuses access', () => {
    localStorage.setItem(LOCALE_STORAGE_KEY, 'fr');
    expect(readStoredLocale()).toBe('fr');
    const refusing = {
      getItem: () => {
        throw new DOMException('denied', 'SecurityError');
      },
    } as unknown as Storage;
    expect(readStoredLocale(refusing)).toBeNull();
    localStorage.clear();
  });
});
