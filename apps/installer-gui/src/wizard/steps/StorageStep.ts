// Step 3: which device this computer is, and where and how much it stores.
import m from 'mithril';
import { WizardNav } from '../frame';
import { defaultNodeConfig } from '../logic';
import { Button, ByteSizeInput, PathTree, SectionHeader, TextInput } from '../widgets';
import type { LocalTrianglePeer, NodeConfig, NodeConfigErrors, StoragePathEntry } from '../types';
import type { Tx } from './text';

export const MAX_SAFE_BYTES = Number.MAX_SAFE_INTEGER;

export type UnitLabels = Record<'MiB' | 'GiB' | 'TiB', string>;

export interface StorageStepAttrs {
  tx: Tx;
  localPeer: LocalTrianglePeer | null;
  storageHostname: string;
  storageCandidates: LocalTrianglePeer[];
  nodeConfig: NodeConfig | null;
  nodeConfigErrors: NodeConfigErrors;
  isSavingStorage: boolean;
  /** Saving, choosing a folder or closing: the form and Next are disabled. */
  formDisabled: boolean;
  unitLabels: UnitLabels;
  error: string | null;
  loadStorageRoots: () => Promise<StoragePathEntry[]>;
  loadStorageChildren: (parent: string) => Promise<StoragePathEntry[]>;
  onSelectPeer: (peer: LocalTrianglePeer) => void;
  onBrowseDataRoot: (deviceName: string) => void;
  onSelectPath: (path: string) => void;
  onDataRootInput: (value: string) => void;
  onMaxBytesChange: (bytes: number | null) => void;
  onWarnBytesChange: (bytes: number | null) => void;
  onUnlimitedChange: (unlimited: boolean) => void;
  onBack: () => void;
  onPersistAndNext: () => void;
}

interface LocalDevicePickerAttrs {
  tx: Tx;
  hostname: string;
  candidates: LocalTrianglePeer[];
  onSelectPeer: (peer: LocalTrianglePeer) => void;
}

export const LocalDevicePicker: m.Component<LocalDevicePickerAttrs> = {
  view: ({ attrs: { tx, hostname, candidates, onSelectPeer } }) =>
    candidates.length === 0
      ? null
      : m('.installer-device-picker', [
          m(
            'p.body-md.on-surface-variant',
            hostname ? tx('step3.pickDeviceHintHostname', { hostname }) : tx('step3.pickDeviceHint'),
          ),
          m(
            '.installer-device-picker__actions',
            { role: 'list' },
            candidates.map((peer) =>
              m(
                Button,
                { className: 'installer-device-picker__choice', role: 'listitem', onclick: () => onSelectPeer(peer) },
                tx('step3.pickDeviceOption', { deviceName: peer.name, deviceType: peer.device_type }),
              ),
            ),
          ),
        ]),
};

interface LocalStorageFormAttrs {
  tx: Tx;
  peer: LocalTrianglePeer;
  config: NodeConfig;
  errors: NodeConfigErrors;
  disabled: boolean;
  unitLabels: UnitLabels;
  loadRoots: () => Promise<StoragePathEntry[]>;
  loadChildren: (parent: string) => Promise<StoragePathEntry[]>;
  onBrowse: (deviceName: string) => void;
  onSelectPath: (path: string) => void;
  onDataRootInput: (value: string) => void;
  onMaxBytesChange: (bytes: number | null) => void;
  onWarnBytesChange: (bytes: number | null) => void;
  onUnlimitedChange: (unlimited: boolean) => void;
}

export const LocalStorageForm: m.Component<LocalStorageFormAttrs> = {
  view: ({ attrs: a }) => {
    const { tx, config } = a;
    const unlimited = config.maxBytes === null;
    return m('.installer-device-block.installer-storage-block', [
      m('h3.title-md', tx('step3.thisDeviceLabel', { deviceName: a.peer.name })),
      m(PathTree, {
        id: 'installer-storage-path-tree',
        label: tx('step3.pathTreeLabel'),
        selectedPath: config.dataRoot === '' ? null : config.dataRoot,
        loadRoots: a.loadRoots,
        loadChildren: a.loadChildren,
        onSelect: a.onSelectPath,
        onBrowse: () => a.onBrowse(a.peer.name),
        browseLabel: tx('step3.browseDataRoot'),
        loadingLabel: tx('step3.pathTreeLoading'),
        emptyLabel: tx('step3.pathTreeEmpty'),
        error: a.errors.dataRoot ?? null,
        disabled: a.disabled,
      }),
      m(TextInput, {
        id: 'installer-data-root-manual',
        name: 'data_root_manual',
        label: tx('step3.dataRootLabel'),
        value: config.dataRoot,
        oninput: a.onDataRootInput,
      }),
      m('.installer-storage-unlimited-toggle', { style: { marginBottom: '1.5rem' } }, [
        m('label', [
          m('input.filled-in[type=checkbox]', {
            checked: unlimited,
            disabled: a.disabled,
            onchange: (e: Event) => a.onUnlimitedChange((e.target as HTMLInputElement).checked),
          }),
          m('span', tx('step3.unlimitedStorageLabel')),
        ]),
        m(
          'p.body-sm.on-surface-variant',
          { style: { marginTop: '0.5rem', marginLeft: '2.25rem' } },
          tx('step3.unlimitedStorageHint'),
        ),
      ]),
      unlimited
        ? null
        : [
            m(ByteSizeInput, {
              id: 'installer-max-bytes-local',
              label: tx('step3.maxStorageLabel'),
              valueBytes: config.maxBytes,
              onChange: a.onMaxBytesChange,
              minBytes: 1,
              maxAllowedBytes: MAX_SAFE_BYTES,
              unitLabels: a.unitLabels,
              placeholderQuantity: tx('step3.placeholderQty'),
              error: a.errors.maxBytes ?? null,
              disabled: a.disabled,
            }),
            m(ByteSizeInput, {
              id: 'installer-warn-bytes-local',
              label: tx('step3.warnStorageLabel'),
              valueBytes: config.warnBytes,
              onChange: a.onWarnBytesChange,
              minBytes: 0,
              maxAllowedBytes: MAX_SAFE_BYTES,
              unitLabels: a.unitLabels,
              placeholderQuantity: tx('step3.placeholderQty'),
              error: a.errors.warnBytes ?? null,
              disabled: a.disabled,
            }),
          ],
    ]);
  },
};

/** The limits that the "No limit" box sets: none, or 32 GiB with a warning at 24 GiB. */
export function limitsForUnlimited(unlimited: boolean): Pick<NodeConfig, 'maxBytes' | 'warnBytes'> {
  if (unlimited) return { maxBytes: null, warnBytes: null };
  const { maxBytes, warnBytes } = defaultNodeConfig();
  return { maxBytes, warnBytes };
}

export const StorageStep: m.Component<StorageStepAttrs> = {
  view: ({ attrs: a }) => {
    const { tx } = a;
    return m('.card', [
      m('.card-content', [
        m(SectionHeader, { title: tx('step3.title') }, [
          m('p.body-md.on-surface-variant', tx('step3.body')),
          m('p.body-md.on-surface-variant', tx('step3.bodyOtherDevices')),
        ]),
        a.error ? m('p.installer-error-text', a.error) : null,
        !a.localPeer && a.storageCandidates.length > 0
          ? m(LocalDevicePicker, {
              tx,
              hostname: a.storageHostname,
              candidates: a.storageCandidates,
              onSelectPeer: a.onSelectPeer,
            })
          : null,
        a.localPeer && a.nodeConfig
          ? [
              m(LocalStorageForm, {
                key: a.localPeer.peer_id,
                tx,
                peer: a.localPeer,
                config: a.nodeConfig,
                errors: a.nodeConfigErrors,
                disabled: a.formDisabled,
                unitLabels: a.unitLabels,
                loadRoots: a.loadStorageRoots,
                loadChildren: a.loadStorageChildren,
                onBrowse: a.onBrowseDataRoot,
                onSelectPath: a.onSelectPath,
                onDataRootInput: a.onDataRootInput,
                onMaxBytesChange: a.onMaxBytesChange,
                onWarnBytesChange: a.onWarnBytesChange,
                onUnlimitedChange: a.onUnlimitedChange,
              }),
            ]
          : null,
      ]),
      m(WizardNav, {
        backLabel: tx('step3.back'),
        onBack: a.onBack,
        primaryLabel: a.isSavingStorage ? tx('step3.savingStorage') : tx('step3.next'),
        onPrimary: a.onPersistAndNext,
        primaryDisabled: a.formDisabled,
      }),
    ]);
  },
};
