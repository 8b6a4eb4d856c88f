import m from 'mithril';
import { resolveInitialLocale } from './i18n/locales';
import { activateLocale, onCatalogueChange } from './i18n/runtime';
import { applyDocumentTitle } from './shell/documentTitle';
import { InstallerApp } from './shell/InstallerApp';

/** Starts the page once its script has loaded; every failure ends in one console error. */
export async function bootInstallerPage(): Promise<void> {
  try {
    const root = document.getElementById('app');
    if (!root) throw new Error('#app not found');
    await activateLocale(resolveInitialLocale());
    applyDocumentTitle();
    onCatalogueChange(() => {
      applyDocumentTitle();
      m.redraw();
    });
    m.mount(root, InstallerApp);
  } catch (error) {
    console.error(error);
  }
}
