import m from 'mithril';

export interface SectionHeaderAttrs {
  kicker?: string;
  title: string;
}

export const SectionHeader: m.Component<SectionHeaderAttrs> = {
  view({ attrs, children }) {
    const hasBody = Array.isArray(children) ? children.length > 0 : children != null;
    return m('div.velmorrane-settings-section-header', [
      m('div.label-md-uppercase', attrs.kicker ?? ''),
      m('h2.headline-md', attrs.title),
      hasBody ? m('div.body-md.on-surface-variant.velmorrane-settings-section-header__body', children) : null,
    ]);
  },
};
