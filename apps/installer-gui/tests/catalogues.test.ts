import { describe, expect, it } from 'vitest';
import { allMessages, messageIds } from '../src/i18n/messageIds';
import { catalogueLoader } from '../src/i18n/runtime';
import { SUPPORTED_LOCALES } from '../src/i18n/locales';
import { shellMessageIds } from '../src/shell/InstallerApp';

type Compiled = string | Array<string | [string, ...unknown[]]>;

async function compiledCatalogue(code: string): Promise<Record<string, Compiled>> {
  const load = catalogueLoader(code);
  if (!load) throw new Error(`no loader for ${code}`);
  return (await load()).messages as Record<string, Compiled>;
}

function placeholdersOfCompiled(message: Compiled): string[] {
  if (typeof message === 'string') return [];
  return message
    .filter((p): p is [string] => Array.isArray(p))
    .map((p) => p[0])
    .sort();
}

function placeholdersOfText(text: string): string[] {
  return [...text.matchAll(/\{(\w+)\}/g)].map((match) => match[1]).sort();
}

const pageMessages = [...allMessages(), shellMessageIds.languagePickerAria];
const pageIds = pageMessages.map((d) => d.id).sort();

describe('message catalogues', () => {
  it('names each id by its path in the tree', () => {
    const walk = (node: object, path: string[]): void => {
      for (const [key, child] of Object.entries(node)) {
        if ('id' in child) expect(child.id).toBe([...path, key].join('.'));
        else walk(child, [...path, key]);
      }
    };
    walk(messageIds, []);
    expect(new Set(pageIds).size).toBe(pageIds.length);
  });

  it.each(SUPPORTED_LOCALES.map((l) => l.code))('%s holds every id with the English placeholders', async (code) => {
    const english = await compiledCatalogue('en');
    const catalogue = await compiledCatalogue(code);
    expect(Object.keys(catalogue).sort()).toEqual(pageIds);
    for (const id of pageIds) {
      expect([id, placeholdersOfCompiled(catalogue[id])]).toEqual([id, placeholdersOfCompiled(english[id])]);
    }
  });

  it('page fallbacks use the placeholders of the English catalogue', async () => {
    const english = await compiledCatalogue('en');
    for (const { id, message } of pageMessages) {
      expect([id, placeholdersOfText(message)]).toEqual([id, placeholdersOfCompiled(english[id])]);
    }
  });

  it.each([
    ['en', 'installer.documentTitle', 'Velmorrane Installer'],
    ['es', 'installer.documentTitle', 'Instalador de Velmorrane'],
    ['pt-BR', 'installer.documentTitle', 'Instalador Velmorrane'],
    ['fr', 'installer.documentTitle', 'Installateur Velmorrane'],
    ['de', 'installer.documentTitle', 'Velmorrane-Installer'],
    ['fil', 'installer.documentTitle', 'Velmorrane Installer'],
    ['es', 'installer.wizard.device.windows', 'PC para juegos'],
    ['de', 'installer.wizard.device.windows', 'Gaming-PC'],
    ['fr', 'installer.wizard.step3.units.gib', 'Gio'],
    ['fr', 'installer.wizard.step3.units.tib', 'Tio'],
    ['de', 'installer.wizard.step3.units.gib', 'GiB'],
    ['fil', 'shell.languagePickerAria', 'Pumili ng wika'],
    ['en', 'installer.wizard.step3.units.mib', 'MiB'],
  ])('%s: %s reads %j', async (code, id, text) => {
    const catalogue = await compiledCatalogue(code);
    const message = catalogue[id];
    expect(typeof message === 'string' ? message : message.join('')).toBe(text);
  });
});
