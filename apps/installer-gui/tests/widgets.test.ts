import m from 'mithril';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { Accordion, Button, LanguagePicker, SectionHeader, TextInput } from '../src/ui';
import { SUPPORTED_LOCALES } from '../src/i18n/locales';

function mount(view: () => m.Children) {
  const root = document.createElement('div');
  document.body.append(root);
  m.mount(root, { view });
  return root;
}

afterEach(() => {
  document.body.innerHTML = '';
});

describe('Button', () => {
  it.each([
    { disabled: false, clicks: 1, tabindex: null, classes: 'btn waves-effect waves-light extra velmorrane-btn' },
    {
      disabled: true,
      clicks: 0,
      tabindex: '-1',
      classes: 'btn waves-effect waves-light disabled extra velmorrane-btn',
    },
  ])('disabled $disabled', ({ disabled, clicks, tabindex, classes }) => {
    const onclick = vi.fn();
    const root = mount(() => m(Button, { disabled, onclick, className: 'extra' }, 'Next'));
    const button = root.querySelector('button')!;
    button.click();
    expect(onclick).toHaveBeenCalledTimes(clicks);
    expect(button.getAttribute('tabindex')).toBe(tabindex);
    expect(button.className).toBe(classes);
    expect([button.type, button.disabled]).toEqual(['button', disabled]);
  });

  it("cancels the element's own action before calling back", () => {
    let defaultPrevented = false;
    const root = mount(() => m(Button, { onclick: (e: MouseEvent) => (defaultPrevented = e.defaultPrevented) }, 'Go'));
    root.querySelector('button')!.click();
    expect(defaultPrevented).toBe(true);
  });
});

describe('Accordion', () => {
  const body = (root: Element) => root.querySelector<HTMLElement>('.velmorrane-accordion__body')!;
  const click = (root: Element) => {
    root.querySelector<HTMLButtonElement>('.velmorrane-accordion__summary')!.click();
    m.redraw.sync();
  };

  it('opens and closes by itself without an open attribute', () => {
    const onOpenChange = vi.fn();
    const root = mount(() => m(Accordion, { summary: 'Logs', onOpenChange }, 'body'));
    expect(body(root).hidden).toBe(true);
    click(root);
    expect(body(root).hidden).toBe(false);
    click(root);
    expect(onOpenChange.mock.calls).toEqual([[true], [false]]);
  });

  it('follows the parent when given open, and ignores clicks while disabled', () => {
    const onOpenChange = vi.fn();
    const state = { disabled: false };
    const root = mount(() =>
      m(Accordion, { summary: 'Plan', open: false, onOpenChange, disabled: state.disabled }, 'b'),
    );
    click(root);
    expect(onOpenChange).toHaveBeenCalledWith(true);
    expect(body(root).hidden).toBe(true);
    state.disabled = true;
    m.redraw.sync();
    click(root);
    expect(onOpenChange).toHaveBeenCalledTimes(1);
  });
});

describe('LanguagePicker', () => {
  it.each([
    ['de', '🇩🇪'],
    ['it', '🌐'],
    [undefined, '🌐'],
  ])('with %s active shows %s', (currentLocale, flag) => {
    const root = mount(() =>
      m(LanguagePicker, { currentLocale, locales: SUPPORTED_LOCALES, onLocaleChange: () => {} }),
    );
    expect(root.querySelector('.velmorrane-language-picker__trigger')!.textContent).toBe(flag);
    expect(root.querySelectorAll('#language-dropdown li').length).toBe(6);
  });

  it('draws nothing without locales and reports the chosen code', () => {
    expect(
      mount(() => m(LanguagePicker, { currentLocale: 'en', locales: [], onLocaleChange: () => {} })).innerHTML,
    ).toBe('');
    const onLocaleChange = vi.fn();
    const root = mount(() => m(LanguagePicker, { currentLocale: 'en', locales: SUPPORTED_LOCALES, onLocaleChange }));
    root.querySelector<HTMLAnchorElement>("li[id='pt-BR'] a")!.click();
    expect(onLocaleChange).toHaveBeenCalledWith('pt-BR');
  });
});

describe('outside texts', () => {
  it('are drawn as text by every widget that shows them', () => {
    const hostile = '<b id="injected">x</b>';
    const root = mount(() => [
      m(TextInput, { id: 't', label: hostile, value: hostile }),
      m(SectionHeader, { title: hostile, kicker: hostile }, hostile),
      m(Accordion, { summary: hostile }, hostile),
      m(Button, {}, hostile),
    ]);
    expect(root.querySelector('#injected')).toBeNull();
    expect(root.textContent).toContain(hostile);
  });
});
