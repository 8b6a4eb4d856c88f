// The interface languages and how the page picks one at start-up.

export interface LocaleEntry {
  readonly code: string;
  readonly flag: string;
}

export const SUPPORTED_LOCALES: readonly LocaleEntry[] = [
  { code: 'en', flag: '🇺🇸' },
  { code: 'es', flag: '🇪🇸' },
  { code: 'pt-BR', flag: '🇧🇷' },
  { code: 'fr', flag: '🇫🇷' },
  { code: 'de', flag: '🇩🇪' },
  { code: 'fil', flag: '🇵🇭' },
];

export const DEFAULT_LOCALE = 'en';

/** Local-storage key of the language the user picked. */
export const LOCALE_STORAGE_KEY = 'velmorrane.locale';

/** The stored choice; storage may be missing or refuse access. */
export function readStoredLocale(storage: Storage | undefined = defaultStorage()): string | null {
  try {
    return storage?.getItem(LOCALE_STORAGE_KEY) ?? null;
  } catch {
    return null;
  }
}

export function storeLocale(code: string, storage: Storage | undefined = defaultStorage()): void {
  try {
    storage?.setItem(LOCALE_STORAGE_KEY, code);
  } catch {
    // Storage refused (private mode, quota): the choice lasts for this run only.
  }
}

function defaultStorage(): Storage | undefined {
  try {
    return globalThis.localStorage ?? undefined;
  } catch {
    return undefined;
  }
}

/**
 * Stored choice first (taken as is: the catalogue loader accepts only known
 * codes and falls back to English), then the browser's language, exact or by
 * its primary subtag, then the default.
 */
export function resolveInitialLocale(
  stored: string | null = readStoredLocale(),
  navigatorLanguage: string | undefined = globalThis.navigator?.language,
): string {
  if (stored) return stored;
  if (navigatorLanguage) {
    const exact = SUPPORTED_LOCALES.find((l) => l.code === navigatorLanguage);
    if (exact) return exact.code;
    const primary = navigatorLanguage.split('-')[0];
    const byPrefix = SUPPORTED_LOCALES.find((l) => l.code.startsWith(primary));
    if (primary && byPrefix) return byPrefix.code;
  }
  return DEFAULT_LOCALE;
}
