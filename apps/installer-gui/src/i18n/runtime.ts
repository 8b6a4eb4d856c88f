// The page's one catalogue runtime: load, activate, change notification, and
// the lookup every view uses.

import { i18n, type Messages } from '@lingui/core';
import m from 'mithril';
import { DEFAULT_LOCALE } from './locales';
import type { MessageDescriptor } from './messageIds';

export { i18n };

export type MessageValues = Record<string, string | number | null | undefined>;

type CatalogueModule = { messages: Messages };

// One module per language, each its own file, fetched when first activated.
// Only these codes can ever select a catalogue.
const catalogueLoaders: Record<string, () => Promise<CatalogueModule>> = {
  en: () => import('../../locales/en/messages'),
  es: () => import('../../locales/es/messages'),
  'pt-BR': () => import('../../locales/pt-BR/messages'),
  fr: () => import('../../locales/fr/messages'),
  de: () => import('../../locales/de/messages'),
  fil: () => import('../../locales/fil/messages'),
};

export function catalogueLoader(code: string): (() => Promise<CatalogueModule>) | undefined {
  return Object.prototype.hasOwnProperty.call(catalogueLoaders, code) ? catalogueLoaders[code] : undefined;
}

/** Makes a language active; on failure falls back to English once. Never rejects. */
export async function activateLocale(code: string): Promise<void> {
  try {
    const load = catalogueLoader(code);
    if (!load) throw new Error(`No message catalogue for "${code}"`);
    const module = await load();
    i18n.load(code, module.messages);
    i18n.activate(code);
    m.redraw();
  } catch (error) {
    console.error(`Failed to activate locale: ${code}`, error);
    if (code !== DEFAULT_LOCALE) await activateLocale(DEFAULT_LOCALE);
  }
}

export function activeLocale(): string | undefined {
  return i18n.locale || undefined;
}

/** Calls `listener` on every catalogue load and language change; returns the unsubscribe. */
export function onCatalogueChange(listener: () => void): () => void {
  return i18n.on('change', listener);
}

type CompiledPart = string | readonly [string, ...unknown[]];
type CompiledMessage = string | readonly CompiledPart[];

function render(compiled: CompiledMessage, values: MessageValues | undefined): string {
  if (typeof compiled === 'string') return compiled;
  let out = '';
  for (const part of compiled) {
    if (typeof part === 'string') {
      out += part;
      continue;
    }
    const value = values?.[part[0]];
    if (value !== undefined && value !== null) out += String(value);
  }
  return out;
}

/**
 * The active language's text for `descriptor`, placeholders filled. An id the
 * catalogue lacks shows the English fallback as written and is reported.
 */
export function t(descriptor: MessageDescriptor, values?: MessageValues): string {
  if (!i18n.locale) throw new Error(`No language is active to look up "${descriptor.id}"`);
  const catalogue = i18n.messages as Record<string, CompiledMessage>;
  if (!Object.prototype.hasOwnProperty.call(catalogue, descriptor.id)) {
    console.warn(`Missing message "${descriptor.id}" in catalogue "${i18n.locale}"`);
    return descriptor.message;
  }
  return render(catalogue[descriptor.id], values);
}
