import m from 'mithril';

export interface ButtonAttrs {
  disabled?: boolean;
  className?: string;
  onclick?: (event: MouseEvent) => void;
  primary?: boolean;
  type?: string;
  [attribute: string]: unknown;
}

export function buttonClasses(attrs: Pick<ButtonAttrs, 'disabled' | 'className' | 'primary'>): string {
  return [
    'waves-effect',
    'waves-light',
    attrs.disabled ? 'disabled' : '',
    attrs.className ?? '',
    'velmorrane-btn',
    attrs.primary ? 'velmorrane-btn--primary' : '',
  ]
    .filter(Boolean)
    .join(' ');
}

/**
 * The kit's button, drawn as a real button so that the tab key reaches it and
 * Enter and Space press it. A disabled one has no click handler and no tab stop.
 */
export const Button: m.Component<ButtonAttrs> = {
  view({ attrs, children }) {
    const { disabled, className, onclick, primary, type, ...rest } = attrs;
    const props: Record<string, unknown> = {
      ...rest,
      class: `btn ${buttonClasses({ disabled, className, primary })}`,
      type: type === 'submit' ? 'submit' : 'button',
    };
    if (disabled) {
      props.disabled = true;
      props['aria-disabled'] = 'true';
      props.tabindex = -1;
    } else {
      props.onclick = (event: MouseEvent) => {
        event.preventDefault();
        onclick?.(event);
      };
    }
    return m('button', props, children);
  },
};
