import m from 'mithril';

export interface AccordionAttrs {
  summary: m.Children;
  disabled?: boolean;
  className?: string;
  id?: string;
  defaultOpen?: boolean;
  /** When given, the parent owns the state. */
  open?: boolean;
  onOpenChange?: (open: boolean) => void;
}

export function Accordion(initial: m.Vnode<AccordionAttrs>): m.Component<AccordionAttrs> {
  let ownOpen = Boolean(initial.attrs.defaultOpen);
  return {
    view({ attrs, children }) {
      const controlled = attrs.open !== undefined;
      const open = controlled ? Boolean(attrs.open) : ownOpen;
      const toggle = () => {
        if (attrs.disabled) return;
        const next = !open;
        if (!controlled) ownOpen = next;
        attrs.onOpenChange?.(next);
      };
      return m(
        'div',
        {
          id: attrs.id,
          class: ['velmorrane-accordion', open ? 'velmorrane-accordion--open' : '', attrs.className ?? '']
            .filter(Boolean)
            .join(' '),
          'data-disabled': attrs.disabled ? 'true' : undefined,
        },
        [
          m(
            'button.velmorrane-accordion__summary',
            { type: 'button', 'aria-expanded': open ? 'true' : 'false', disabled: attrs.disabled, onclick: toggle },
            m('span.velmorrane-accordion__summary-text', attrs.summary),
          ),
          m('div.velmorrane-accordion__body', { hidden: !open, 'aria-hidden': open ? undefined : 'true' }, children),
        ],
      );
    },
  };
}

export interface AdvancedSettingsAttrs {
  summary: m.Children;
  defaultOpen?: boolean;
  className?: string;
  /** When given, the parent owns the state (to open the section on a refused save). */
  open?: boolean;
  onOpenChange?: (open: boolean) => void;
}

export const AdvancedSettings: m.Component<AdvancedSettingsAttrs> = {
  view({ attrs, children }) {
    return m(
      Accordion,
      {
        summary: attrs.summary,
        defaultOpen: attrs.defaultOpen,
        open: attrs.open,
        onOpenChange: attrs.onOpenChange,
        className: ['velmorrane-advanced-settings', attrs.className].filter(Boolean).join(' '),
      },
      children,
    );
  },
};
