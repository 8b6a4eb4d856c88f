// The two frames the step views are built from.
import m from 'mithril';
import { Button } from './widgets';

export interface WizardCardAttrs {
  kicker?: string;
  title: string;
  error?: string | null;
  footer?: m.Children;
  extraFooters?: m.Children;
}

export const WizardCard: m.Component<WizardCardAttrs> = {
  view: ({ attrs, children }) =>
    m('.card', [
      m('.card-content', [
        attrs.kicker ? m('.label-md-uppercase', attrs.kicker) : null,
        m('h2.headline-md', attrs.title),
        children,
        attrs.error ? m('p.installer-error-text', attrs.error) : null,
      ]),
      attrs.footer,
      attrs.extraFooters,
    ]),
};

export interface WizardNavAttrs {
  backLabel?: string;
  onBack?: () => void;
  primaryLabel: string;
  onPrimary: () => void;
  primaryDisabled?: boolean;
  showBack?: boolean;
}

export const WizardNav: m.Component<WizardNavAttrs> = {
  view: ({ attrs }) =>
    m('.card-action.installer-wizard-nav', [
      attrs.showBack !== false && attrs.onBack
        ? m(Button, { className: 'installer-btn-secondary', onclick: attrs.onBack }, attrs.backLabel)
        : null,
      m(Button, { disabled: attrs.primaryDisabled === true, onclick: attrs.onPrimary }, attrs.primaryLabel),
    ]),
};
