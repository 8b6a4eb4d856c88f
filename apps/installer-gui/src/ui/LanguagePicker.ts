import { Dropdown } from '@materializecss/materialize';
import m from 'mithril';
import type { LocaleEntry } from '../i18n/locales';

export interface LanguagePickerAttrs {
  currentLocale: string | undefined;
  locales: readonly LocaleEntry[];
  onLocaleChange: (code: string) => void;
  ariaLabel?: string;
  dropdownId?: string;
}

const UNKNOWN_LOCALE_FLAG = '🌐';

/** A flag button that opens the kit's drop-down menu of languages. */
export function LanguagePicker(): m.Component<LanguagePickerAttrs> {
  let dropdown: Dropdown | undefined;
  return {
    view({ attrs }) {
      if (attrs.locales.length === 0) return null;
      const dropdownId = attrs.dropdownId ?? 'language-dropdown';
      const ariaLabel = attrs.ariaLabel ?? 'Change language';
      const current = attrs.locales.find((l) => l.code === attrs.currentLocale);
      return m('div.velmorrane-language-picker', { title: ariaLabel }, [
        m(
          'a.dropdown-trigger.velmorrane-language-picker__trigger',
          {
            href: '#',
            role: 'button',
            'data-target': dropdownId,
            'aria-label': ariaLabel,
            'aria-haspopup': 'listbox',
            onclick: (event: Event) => event.preventDefault(),
            // The kit closes on Escape only while focus is inside the list, and
            // opens on Enter and Down but not on Space, which a button takes.
            onkeydown: (event: KeyboardEvent) => {
              if (event.key === 'Escape' && dropdown?.isOpen) dropdown.close();
              if (event.key === ' ' && dropdown && !dropdown.isOpen) {
                event.preventDefault();
                dropdown.open();
              }
            },
            oncreate: (vnode: m.VnodeDOM) => {
              dropdown = Dropdown.init(vnode.dom as HTMLElement, {
                coverTrigger: false,
                constrainWidth: false,
                closeOnClick: true,
              });
            },
            onremove: () => dropdown?.destroy(),
          },
          current?.flag ?? UNKNOWN_LOCALE_FLAG,
        ),
        m(
          'ul.dropdown-content.velmorrane-language-dropdown',
          {
            id: dropdownId,
            role: 'listbox',
            tabindex: 0,
            // Space chooses the item that has focus, as Enter does in the kit.
            onkeydown: (event: KeyboardEvent) => {
              if (event.key !== ' ' || !dropdown?.isOpen) return;
              event.preventDefault();
              const item = dropdown.dropdownEl.children[dropdown.focusedIndex];
              item?.querySelector<HTMLElement>('a')?.click();
            },
          },
          attrs.locales.map((locale) =>
            m(
              'li',
              {
                key: locale.code,
                id: locale.code,
                role: 'option',
                'aria-selected': locale.code === attrs.currentLocale ? 'true' : 'false',
                class: locale.code === attrs.currentLocale ? 'selected' : '',
              },
              m(
                'a',
                {
                  href: '#',
                  lang: locale.code,
                  onclick: (event: Event) => {
                    event.preventDefault();
                    attrs.onLocaleChange(locale.code);
                  },
                },
                locale.flag,
              ),
            ),
          ),
        ),
      ]);
    },
  };
}
