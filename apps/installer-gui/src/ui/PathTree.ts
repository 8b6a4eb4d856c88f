import m from 'mithril';
import type { StoragePathEntry } from '../bridge/types';

export interface PathTreeAttrs {
  id?: string;
  className?: string;
  label?: string;
  selectedPath?: string | null;
  loadRoots: () => Promise<StoragePathEntry[]>;
  loadChildren: (path: string) => Promise<StoragePathEntry[]>;
  onSelect: (path: string) => void;
  onBrowse?: () => void;
  browseLabel?: string;
  loadingLabel?: string;
  emptyLabel?: string;
  error?: string | null;
  disabled?: boolean;
}

function failureMessage(reason: unknown): string {
  return reason instanceof Error ? reason.message : String(reason);
}

/** A folder tree that loads each folder's children once, when first opened. */
export function PathTree(): m.Component<PathTreeAttrs> {
  let roots: StoragePathEntry[] = [];
  let rootsLoaded = false;
  let rootsLoading = false;
  let rootsFailed = false;
  let loadError: string | null = null;
  const expanded = new Set<string>();
  const children = new Map<string, StoragePathEntry[]>();
  const loading = new Set<string>();

  const maybeLoadRoots = (attrs: PathTreeAttrs) => {
    if (attrs.disabled || rootsLoaded || rootsLoading || rootsFailed) return;
    rootsLoading = true;
    loadError = null;
    m.redraw();
    attrs
      .loadRoots()
      .then(
        (entries) => {
          roots = entries;
          rootsLoaded = true;
        },
        (reason) => {
          loadError = failureMessage(reason);
          rootsFailed = true;
        },
      )
      .finally(() => {
        rootsLoading = false;
        m.redraw();
      });
  };

  const toggle = (attrs: PathTreeAttrs, entry: StoragePathEntry) => {
    if (!entry.hasChildren || attrs.disabled) return;
    if (expanded.has(entry.path)) {
      expanded.delete(entry.path);
      return;
    }
    expanded.add(entry.path);
    if (children.has(entry.path) || loading.has(entry.path)) return;
    loading.add(entry.path);
    attrs
      .loadChildren(entry.path)
      .then(
        (entries) => {
          children.set(entry.path, entries);
        },
        (reason) => {
          loadError = failureMessage(reason);
          expanded.delete(entry.path);
        },
      )
      .finally(() => {
        loading.delete(entry.path);
        m.redraw();
      });
  };

  const drawEntry = (attrs: PathTreeAttrs, entry: StoragePathEntry, depth: number): m.Vnode => {
    const isExpanded = expanded.has(entry.path);
    const isLoading = loading.has(entry.path);
    const kids = children.get(entry.path);
    const selected = entry.path === attrs.selectedPath;
    return m(
      'li',
      {
        key: entry.path,
        role: 'treeitem',
        'aria-expanded': entry.hasChildren ? String(isExpanded) : undefined,
        'aria-selected': selected ? 'true' : 'false',
        class: 'velmorrane-path-tree__item' + (selected ? ' velmorrane-path-tree__item--selected' : ''),
      },
      [
        m('div.velmorrane-path-tree__row', { style: { paddingLeft: `${0.75 + 1.25 * depth}rem` } }, [
          entry.hasChildren
            ? m(
                'button.velmorrane-path-tree__toggle',
                {
                  type: 'button',
                  'aria-expanded': String(isExpanded),
                  disabled: attrs.disabled || isLoading,
                  onclick: (event: Event) => {
                    event.stopPropagation();
                    toggle(attrs, entry);
                  },
                },
                isLoading ? '…' : isExpanded ? '▾' : '▸',
              )
            : m('span.velmorrane-path-tree__toggle.velmorrane-path-tree__toggle--spacer'),
          m(
            'button.velmorrane-path-tree__label',
            { type: 'button', disabled: attrs.disabled, title: entry.path, onclick: () => attrs.onSelect(entry.path) },
            entry.label,
          ),
        ]),
        isExpanded && kids && kids.length > 0
          ? m(
              'ul.velmorrane-path-tree__children',
              { role: 'group' },
              kids.map((child) => drawEntry(attrs, child, depth + 1)),
            )
          : null,
      ],
    );
  };

  return {
    oninit: ({ attrs }) => maybeLoadRoots(attrs),
    onupdate: ({ attrs }) => maybeLoadRoots(attrs),
    view({ attrs }) {
      const labelId = attrs.id ? `${attrs.id}-label` : undefined;
      const error = attrs.error || loadError;
      let panel: m.Children;
      if (rootsLoading) panel = m('p.velmorrane-path-tree__hint', attrs.loadingLabel ?? 'Loading…');
      else if (roots.length === 0) panel = m('p.velmorrane-path-tree__hint', attrs.emptyLabel ?? 'No locations found.');
      else
        panel = m(
          'ul.velmorrane-path-tree__roots',
          roots.map((entry) => drawEntry(attrs, entry, 0)),
        );
      return m('div', { id: attrs.id, class: ['velmorrane-path-tree', attrs.className].filter(Boolean).join(' ') }, [
        attrs.label ? m('div.velmorrane-path-tree__field-label', { id: labelId }, attrs.label) : null,
        attrs.onBrowse && attrs.browseLabel
          ? m(
              'div.velmorrane-path-tree__toolbar',
              m(
                'button.velmorrane-btn.waves-effect.waves-light.btn.grey.lighten-1',
                { type: 'button', disabled: attrs.disabled, onclick: () => attrs.onBrowse?.() },
                attrs.browseLabel,
              ),
            )
          : null,
        m(
          'div.velmorrane-path-tree__panel',
          { role: 'tree', 'aria-labelledby': attrs.label ? labelId : undefined },
          panel,
        ),
        attrs.selectedPath ? m('p.velmorrane-path-tree__selected.body-sm', m('code', attrs.selectedPath)) : null,
        error ? m('span.helper-text.red-text', error) : null,
      ]);
    },
  };
}
