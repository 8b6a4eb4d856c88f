import m from 'mithril';

export interface TextInputAttrs {
  id: string;
  name?: string;
  label?: string;
  placeholder?: string;
  value?: string;
  oninput?: (value: string) => void;
  disabled?: boolean;
  className?: string;
}

/** The kit's one-line text field; the label floats once the field has focus, text or a placeholder. */
export const TextInput: m.Component<TextInputAttrs> = {
  view({ attrs }) {
    const value = attrs.value ?? '';
    const floated = value !== '' || Boolean(attrs.placeholder);
    return m('div', { class: ['velmorrane-input-wrapper', attrs.className].filter(Boolean).join(' ') }, [
      m('div.input-field.velmorrane-input', [
        m('input', {
          id: attrs.id,
          name: attrs.name,
          type: 'text',
          placeholder: attrs.placeholder,
          value,
          disabled: attrs.disabled,
          oninput: (event: Event) => attrs.oninput?.((event.target as HTMLInputElement).value),
        }),
        attrs.label !== undefined ? m('label', { for: attrs.id, class: floated ? 'active' : '' }, attrs.label) : null,
      ]),
    ]);
  },
};
