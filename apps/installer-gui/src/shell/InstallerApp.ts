import m from 'mithril';
import { SUPPORTED_LOCALES, storeLocale } from '../i18n/locales';
import { messageIds, type MessageDescriptor } from '../i18n/messageIds';
import { activateLocale, activeLocale, t } from '../i18n/runtime';
import { LanguagePicker } from '../ui';
import { applyDocumentTitle } from './documentTitle';
import { wizardComponent } from './wizardSlot';

export const shellMessageIds = {
  languagePickerAria: { id: 'shell.languagePickerAria', message: 'Select language' } as MessageDescriptor,
};

/** A language picked by the user: stored first, so the choice survives a failed load. */
export async function chooseLocale(code: string): Promise<void> {
  storeLocale(code);
  await activateLocale(code);
  applyDocumentTitle();
}

export const InstallerApp: m.Component = {
  view() {
    const wizard = wizardComponent();
    return m('div.installer-app', [
      m('div.container', [
        m('section.installer-hero.installer-hero-row', [
          m('div.installer-hero-text', [
            m('div.label-md-uppercase', t(messageIds.installer.hero.brand)),
            m('h1.display-lg', t(messageIds.installer.hero.title)),
          ]),
          m(
            'div.installer-hero-actions',
            m(LanguagePicker, {
              dropdownId: 'installer-language-dropdown',
              currentLocale: activeLocale(),
              locales: SUPPORTED_LOCALES,
              ariaLabel: t(shellMessageIds.languagePickerAria),
              onLocaleChange: (code: string) => void chooseLocale(code),
            }),
          ),
        ]),
        wizard ? m(wizard) : null,
      ]),
    ]);
  },
};
