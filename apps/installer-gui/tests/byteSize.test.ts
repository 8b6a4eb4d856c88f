import m from 'mithril';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ByteSizeInput, commitQuantity, formatQuantity, parseQuantity, splitBytes } from '../src/ui';

const GiB = 1024 ** 3;
const MiB = 1024 ** 2;
const TiB = 1024 ** 4;

describe('byte-size helpers', () => {
  it.each([
    [34359738368, '32', 'GiB'],
    [0, '0', 'MiB'],
    [1, '0.001', 'MiB'],
    [1536 * MiB, '1.5', 'GiB'],
    [GiB - 1, '1024', 'MiB'],
    [TiB, '1', 'TiB'],
    [Number.MAX_SAFE_INTEGER, '8192', 'TiB'],
    [Math.round(1.2345 * GiB), '1.235', 'GiB'],
  ])('splitBytes(%d) shows %s %s', (bytes, quantity, unit) => {
    expect(splitBytes(bytes)).toEqual({ quantity, unit });
  });

  it.each([
    [NaN, '0'],
    [Infinity, '0'],
    [2.5, '2.5'],
    [2.0004, '2'],
    [0.0005, '0.001'],
    [10.1, '10.1'],
  ])('formatQuantity(%d) is %s', (x, text) => {
    expect(formatQuantity(x)).toBe(text);
  });

  it.each([
    ['', { kind: 'empty' }],
    ['   ', { kind: 'empty' }],
    [' 1,5 ', { kind: 'value', value: 1.5 }],
    ['2e3', { kind: 'value', value: 2000 }],
    ['.5', { kind: 'value', value: 0.5 }],
    ['1,5,5', { kind: 'invalid' }],
    ['-2', { kind: 'invalid' }],
    ['abc', { kind: 'invalid' }],
    ['1e400', { kind: 'invalid' }],
    ['0x10', { kind: 'invalid' }],
    ['Infinity', { kind: 'invalid' }],
    ['12abc', { kind: 'invalid' }],
  ])('parseQuantity(%j)', (text, expected) => {
    expect(parseQuantity(text)).toEqual(expected);
  });

  it.each([
    ['1,5', 'GiB', {}, { kind: 'bytes', bytes: 1610612736 }],
    ['1024', 'MiB', {}, { kind: 'bytes', bytes: GiB }],
    ['0.0000001', 'MiB', {}, { kind: 'bytes', bytes: 0 }],
    ['0', 'GiB', { minBytes: 1 }, { kind: 'error', message: 'Below minimum' }],
    ['9000', 'TiB', {}, { kind: 'error', message: 'Above maximum' }],
    ['2', 'GiB', { maxAllowedBytes: GiB }, { kind: 'error', message: 'Above maximum' }],
    ['-2', 'GiB', {}, { kind: 'error', message: 'Invalid number' }],
    ['', 'GiB', { minBytes: 1 }, { kind: 'none' }],
  ] as const)('commitQuantity(%j %s, %j)', (text, unit, limits, expected) => {
    expect(commitQuantity(text, unit, limits)).toEqual(expected);
  });
});

// The field in a real mount: events go through the view framework's handlers.
function mountField(attrs: Record<string, unknown>) {
  const root = document.createElement('div');
  document.body.append(root);
  const onChange = vi.fn();
  const state = { valueBytes: attrs.valueBytes as number | null | undefined };
  m.mount(root, {
    view: () =>
      m(ByteSizeInput, {
        id: 'max',
        label: 'Maximum storage',
        ...attrs,
        valueBytes: state.valueBytes,
        onChange: (bytes: number | null) => {
          onChange(bytes);
          state.valueBytes = bytes;
        },
      }),
  });
  const input = () => root.querySelector<HTMLInputElement>('#max')!;
  const unit = () => root.querySelector<HTMLSelectElement>('#max-unit')!;
  const error = () => root.querySelector('#max-error')?.textContent ?? null;
  const act = (fn: () => void) => {
    fn();
    m.redraw.sync();
  };
  return {
    root,
    onChange,
    state,
    input,
    unit,
    error,
    focus: () => act(() => input().dispatchEvent(new FocusEvent('focus'))),
    type: (text: string) =>
      act(() => {
        input().value = text;
        input().dispatchEvent(new Event('input', { bubbles: true }));
      }),
    blur: () => act(() => input().dispatchEvent(new FocusEvent('blur'))),
    chooseUnit: (value: string) =>
      act(() => {
        unit().value = value;
        unit().dispatchEvent(new Event('change', { bubbles: true }));
      }),
    parentSets: (bytes: number | null) => act(() => (state.valueBytes = bytes)),
  };
}

afterEach(() => {
  document.body.innerHTML = '';
});

describe('ByteSizeInput', () => {
  it.each([
    // start value, typed text (null: no edit), then the call to onChange and what the field shows
    { start: 1, typed: null, calls: [], shows: ['0.001', 'MiB'] },
    { start: Math.round(1.2345 * GiB), typed: null, calls: [], shows: ['1.235', 'GiB'] },
    { start: null, typed: null, calls: [], shows: ['', 'GiB'] },
    { start: null, typed: '1,5', calls: [1610612736], shows: ['1.5', 'GiB'] },
    { start: 32 * GiB, typed: '', calls: [null], shows: ['', 'GiB'] },
    { start: 32 * GiB, typed: 'abc', calls: [], shows: ['abc', 'GiB'], error: 'Invalid number' },
    { start: 32 * GiB, typed: '0', calls: [], shows: ['0', 'GiB'], error: 'Below minimum' },
  ])('starting at $start, typing $typed and leaving', ({ start, typed, calls, shows, error }) => {
    const field = mountField({ valueBytes: start, minBytes: 1 });
    field.focus();
    if (typed !== null) field.type(typed);
    field.blur();
    expect(field.onChange.mock.calls.map((c) => c[0])).toEqual(calls);
    expect([field.input().value, field.unit().value]).toEqual(shows);
    expect(field.error()).toBe(error ?? null);
  });

  it('after 1024 MiB is committed it shows 1 GiB', () => {
    const field = mountField({ valueBytes: null });
    field.chooseUnit('MiB');
    field.focus();
    field.type('1024');
    field.blur();
    expect(field.onChange.mock.calls.at(-1)).toEqual([GiB]);
    expect([field.input().value, field.unit().value]).toEqual(['1', 'GiB']);
  });

  it('changing the unit commits the typed quantity in the new unit', () => {
    const field = mountField({ valueBytes: 32 * GiB });
    field.chooseUnit('MiB');
    expect(field.onChange.mock.calls).toEqual([[32 * MiB]]);
  });

  it('keeps what is being typed while the parent passes a new value', () => {
    const field = mountField({ valueBytes: 32 * GiB });
    field.focus();
    field.type('7');
    field.parentSets(64 * GiB);
    expect(field.input().value).toBe('7');
  });

  it('keeps its error until the quantity is edited', () => {
    const field = mountField({ valueBytes: 32 * GiB });
    field.focus();
    field.type('-2');
    field.blur();
    expect(field.error()).toBe('Invalid number');
    expect(field.input().getAttribute('aria-invalid')).toBe('true');
    field.focus();
    field.type('-');
    expect(field.error()).toBeNull();
  });

  it("shows the parent's error in place of its own", () => {
    const field = mountField({ valueBytes: 32 * GiB, error: 'Warning threshold cannot exceed the maximum.' });
    expect(field.error()).toBe('Warning threshold cannot exceed the maximum.');
  });
});
