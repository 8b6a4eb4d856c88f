import m from 'mithril';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { StoragePathEntry } from '../src/bridge/types';
import { PathTree } from '../src/ui';

const folder = (path: string, hasChildren = true): StoragePathEntry => ({
  path,
  label: path.split('/').pop() || path,
  hasChildren,
});

const settle = async () => {
  for (let i = 0; i < 3; i++) await Promise.resolve();
  m.redraw.sync();
};

function mountTree(
  loadRoots: () => Promise<StoragePathEntry[]>,
  loadChildren: (path: string) => Promise<StoragePathEntry[]>,
  extra: Record<string, unknown> = {},
) {
  const root = document.createElement('div');
  document.body.append(root);
  const attrs = { id: 'tree', label: 'Drives and folders', onSelect: vi.fn(), ...extra };
  m.mount(root, { view: () => m(PathTree, { ...attrs, loadRoots, loadChildren }) });
  const toggle = (label: string) => {
    const row = [...root.querySelectorAll('.velmorrane-path-tree__row')].find(
      (r) => r.querySelector('.velmorrane-path-tree__label')?.textContent === label,
    );
    row!.querySelector<HTMLButtonElement>('.velmorrane-path-tree__toggle')!.click();
    m.redraw.sync();
  };
  return { root, attrs, toggle };
}

afterEach(() => {
  document.body.innerHTML = '';
});

describe('PathTree', () => {
  it("loads a folder's children once however often it is opened and closed", async () => {
    const loadRoots = vi.fn(async () => [folder('/Users'), folder('/Volumes')]);
    const loadChildren = vi.fn(async (path: string) => [folder(`${path}/ada`, false)]);
    const tree = mountTree(loadRoots, loadChildren);
    await settle();
    tree.toggle('Users');
    await settle();
    expect(tree.root.textContent).toContain('ada');
    tree.toggle('Users');
    expect(tree.root.textContent).not.toContain('ada');
    tree.toggle('Users');
    await settle();
    expect(tree.root.textContent).toContain('ada');
    expect(loadChildren.mock.calls).toEqual([['/Users']]);
    expect(loadRoots).toHaveBeenCalledTimes(1);
  });

  it('loads sibling folders side by side, each into its own place', async () => {
    const pending = new Map<string, (entries: StoragePathEntry[]) => void>();
    const loadChildren = (path: string) => new Promise<StoragePathEntry[]>((resolve) => pending.set(path, resolve));
    const tree = mountTree(async () => [folder('/a'), folder('/b')], loadChildren);
    await settle();
    tree.toggle('a');
    tree.toggle('b');
    expect([...tree.root.querySelectorAll('.velmorrane-path-tree__toggle')].map((t) => t.textContent)).toEqual([
      '…',
      '…',
    ]);
    pending.get('/b')!([folder('/b/in-b', false)]);
    pending.get('/a')!([folder('/a/in-a', false)]);
    await settle();
    const childrenOf = (label: string) =>
      [...tree.root.querySelectorAll('.velmorrane-path-tree__item')]
        .find((li) => li.querySelector('.velmorrane-path-tree__label')?.textContent === label)!
        .querySelector('.velmorrane-path-tree__children')!.textContent;
    expect([childrenOf('a'), childrenOf('b')]).toEqual(['in-a', 'in-b']);
  });

  it('shows a failed root load once and does not retry it', async () => {
    const loadRoots = vi.fn(async () => {
      throw 'Cannot read /Volumes';
    });
    const tree = mountTree(loadRoots, vi.fn());
    await settle();
    m.redraw.sync();
    await settle();
    expect(loadRoots).toHaveBeenCalledTimes(1);
    expect(tree.root.querySelector('.velmorrane-path-tree__hint')!.textContent).toBe('No locations found.');
    expect(tree.root.querySelector('.helper-text')!.textContent).toBe('Cannot read /Volumes');
  });

  it('collapses a folder whose children fail to load and tries again on the next click', async () => {
    const loadChildren = vi
      .fn<(path: string) => Promise<StoragePathEntry[]>>()
      .mockRejectedValueOnce(new Error('Permission denied'))
      .mockResolvedValueOnce([folder('/Users/ada', false)]);
    const tree = mountTree(async () => [folder('/Users')], loadChildren);
    await settle();
    tree.toggle('Users');
    await settle();
    expect(tree.root.querySelector('.velmorrane-path-tree__toggle')!.getAttribute('aria-expanded')).toBe('false');
    expect(tree.root.querySelector('.helper-text')!.textContent).toBe('Permission denied');
    tree.toggle('Users');
    await settle();
    expect(tree.root.textContent).toContain('ada');
    expect(loadChildren).toHaveBeenCalledTimes(2);
  });

  it('loads nothing while disabled', async () => {
    const loadRoots = vi.fn(async () => [folder('/Users')]);
    mountTree(loadRoots, vi.fn(), { disabled: true });
    await settle();
    expect(loadRoots).not.toHaveBeenCalled();
  });

  it('draws folder names as text, never as markup', async () => {
    const hostile = '<img src=x onerror="globalThis.pwned=1">';
    const tree = mountTree(async () => [{ path: `/tmp/${hostile}`, label: hostile, hasChildren: false }], vi.fn(), {
      selectedPath: `/tmp/${hostile}`,
    });
    await settle();
    expect(tree.root.querySelector('img')).toBeNull();
    expect(tree.root.querySelector('.velmorrane-path-tree__label')!.textContent).toBe(hostile);
  });
});
