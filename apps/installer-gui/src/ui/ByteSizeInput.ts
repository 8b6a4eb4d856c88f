import m from 'mithril';
import { BYTE_UNITS, commitQuantity, splitBytes, type ByteUnit } from './byteSize';

export interface ByteSizeInputAttrs {
  id: string;
  label?: string;
  /** A byte count, or null/undefined for no value. */
  valueBytes?: number | null;
  onChange: (bytes: number | null) => void;
  minBytes?: number;
  maxAllowedBytes?: number;
  unitLabels?: Partial<Record<ByteUnit, string>>;
  placeholderQuantity?: string;
  error?: string | null;
  disabled?: boolean;
}

const NOTHING_SEEN = Symbol('nothing seen');

/**
 * A quantity and a unit standing for a byte count. The field reports a value
 * only after the user typed in it or changed the unit: the rounded display
 * never replaces the parent's exact count.
 */
export function ByteSizeInput(): m.Component<ByteSizeInputAttrs> {
  let quantity = '';
  let unit: ByteUnit = 'GiB';
  let localError: string | null = null;
  let lastSeen: number | null | typeof NOTHING_SEEN = NOTHING_SEEN;
  let focused = false;
  let edited = false;

  const takeParentValue = (attrs: ByteSizeInputAttrs) => {
    if (focused) return;
    const value = attrs.valueBytes ?? null;
    if (value === lastSeen) return;
    lastSeen = value;
    localError = null;
    edited = false;
    if (value === null) {
      quantity = '';
      unit = 'GiB';
    } else {
      ({ quantity, unit } = splitBytes(value));
    }
  };

  const commit = (attrs: ByteSizeInputAttrs) => {
    const result = commitQuantity(quantity, unit, attrs);
    if (result.kind === 'error') {
      localError = result.message;
      return;
    }
    localError = null;
    edited = false;
    attrs.onChange(result.kind === 'bytes' ? result.bytes : null);
  };

  return {
    oninit: ({ attrs }) => takeParentValue(attrs),
    view({ attrs }) {
      takeParentValue(attrs);
      const error = attrs.error || localError;
      const errorId = `${attrs.id}-error`;
      return m('div.velmorrane-input-wrapper', [
        m('div.velmorrane-byte-size-input.input-field', [
          m('label', { for: attrs.id, class: quantity !== '' || focused ? 'active' : '' }, attrs.label),
          m('div.velmorrane-byte-size-input__row', [
            m(
              'div.velmorrane-byte-size-input__qty',
              m('input.velmorrane-input.validate', {
                id: attrs.id,
                type: 'text',
                inputmode: 'decimal',
                placeholder: attrs.placeholderQuantity,
                value: quantity,
                disabled: attrs.disabled,
                'aria-invalid': error ? 'true' : undefined,
                'aria-describedby': error ? errorId : undefined,
                onfocus: () => {
                  focused = true;
                },
                oninput: (event: Event) => {
                  quantity = (event.target as HTMLInputElement).value;
                  localError = null;
                  edited = true;
                },
                onblur: () => {
                  focused = false;
                  if (edited) commit(attrs);
                },
              }),
            ),
            m(
              'div.velmorrane-byte-size-input__unit.input-field',
              m(
                'select.browser-default',
                {
                  id: `${attrs.id}-unit`,
                  value: unit,
                  disabled: attrs.disabled,
                  onchange: (event: Event) => {
                    unit = (event.target as HTMLSelectElement).value as ByteUnit;
                    commit(attrs);
                  },
                },
                BYTE_UNITS.map(({ unit: u }) => m('option', { value: u }, attrs.unitLabels?.[u] ?? u)),
              ),
            ),
          ]),
          error ? m('span.helper-text.red-text.text-darken-2', { id: errorId, role: 'alert' }, error) : null,
        ]),
      ]);
    },
  };
}
