// The wizard as the page mounts it: one controller for the page's life, and at
// every draw the view of the current step.
import m from 'mithril';
import * as commands from '../bridge/commands';
import { FALLBACK_PDS_SUMMARY } from '../bridge/pds';
import { t } from '../i18n/runtime';
import { InstallerWizardController } from './controller';
import { wizardText } from './messages';
import type { WizardPorts } from './ports';
import { DevicesStep } from './steps/DevicesStep';
import { ExportBuildStep } from './steps/ExportBuildStep';
import { HostingStep } from './steps/HostingStep';
import { IdentitiesStep } from './steps/IdentitiesStep';
import { limitsForUnlimited, StorageStep } from './steps/StorageStep';
import type { Tx } from './steps/text';

export function pagePorts(): WizardPorts {
  return { bridge: commands, t, redraw: () => m.redraw() };
}

/** Runs an action from a control without leaving its promise unhandled. */
function act(action: () => Promise<unknown>): () => void {
  return () => {
    void action();
  };
}

export function renderStep(w: InstallerWizardController, tx: Tx): m.Children {
  const s = w.state;
  const busy = w.isBusy;
  switch (s.step) {
    case 0:
      return m(HostingStep, {
        tx,
        hostingTopology: s.hostingTopology,
        installPlan: s.installPlan,
        installPlanLoading: s.installPlanLoading,
        installPlanDetailsOpen: s.installPlanDetailsOpen,
        advancedSettingsOpen: s.advancedSettingsOpen,
        error: s.error,
        success: s.success,
        isUninstallingApp: s.isUninstallingApp,
        busy,
        selfHostedInstallReady: w.selfHostedInstallReady,
        edgeHostname: s.edgeHostnameDraft,
        edgeHostnameError: s.edgeHostnameError,
        edgePublicUrl: w.edgePublicUrl,
        hostsRegistered: s.selfHostedSettings?.hosts_registered ?? false,
        hostnameResolvesLocally: s.selfHostedSettings?.hostname_resolves_locally ?? true,
        clientEdgeUrl: s.selfHostedSettings?.client_edge_url ?? null,
        pdsProvider: s.pdsProviderDraft,
        pdsCustomUrl: s.pdsCustomUrlDraft,
        pdsSummary: s.selfHostedSettings?.pds.summary ?? FALLBACK_PDS_SUMMARY,
        pdsSettingsError: s.pdsSettingsError,
        onSelectSelfHosted: act(() => w.selectSelfHosted()),
        onEdgeHostnameInput: (value) => w.setEdgeHostnameDraft(value),
        onPdsProviderSelect: (provider) => w.selectPdsProvider(provider),
        onPdsCustomUrlInput: (value) => w.setPdsCustomUrlDraft(value),
        onRefreshInstallPlan: act(() => w.loadInstallPlan()),
        onInstallPlanDetailsOpenChange: (open) => w.setInstallPlanDetailsOpen(open),
        onAdvancedSettingsOpenChange: (open) => w.setAdvancedSettingsOpen(open),
        onNext: act(() => w.leaveHostingStep()),
        onUninstallApplication: act(() => w.runUninstallApplication()),
      });
    case 1:
      return m(DevicesStep, {
        tx,
        devices: s.devices,
        isScanning: s.isScanning,
        scanDisabled: s.isScanning || s.isClosing,
        error: s.error,
        onScan: act(() => w.scanTailnet()),
        onDeviceIpInput: (index, ip) => w.setDeviceIp(index, ip),
        onBack: act(() => w.backToHostingStep()),
        onNext: () => w.goToStep(2),
      });
    case 2:
      return m(IdentitiesStep, {
        tx,
        identities: s.identities,
        isGenerating: s.isGenerating,
        busy,
        error: s.error,
        onBack: () => w.goToStep(1),
        onGenerate: act(() => w.generateIdentities()),
        onNextToStorage: act(() => w.goToStep3()),
      });
    case 3:
      return m(StorageStep, {
        tx,
        localPeer: s.localPeer,
        storageHostname: s.storageHostname,
        storageCandidates: s.storageCandidates,
        nodeConfig: w.localPeerConfig,
        nodeConfigErrors: w.localPeerConfigErrors,
        isSavingStorage: s.isSavingStorage,
        formDisabled: s.isSavingStorage || s.pickingDataRootPeerId !== null || s.isClosing,
        unitLabels: w.unitLabels,
        error: s.error,
        loadStorageRoots: () => w.loadStorageRoots(),
        loadStorageChildren: (parent) => w.loadStorageChildren(parent),
        onSelectPeer: (peer) => w.selectLocalPeer(peer),
        onBrowseDataRoot: (deviceName) => void w.pickDataRootNative(deviceName),
        onSelectPath: (path) => w.editLocalPeerField('dataRoot', { dataRoot: path }),
        onDataRootInput: (value) => w.editLocalPeerField('dataRoot', { dataRoot: value }),
        onMaxBytesChange: (bytes) => w.editLocalPeerField('maxBytes', { maxBytes: bytes }),
        onWarnBytesChange: (bytes) => w.editLocalPeerField('warnBytes', { warnBytes: bytes }),
        onUnlimitedChange: (unlimited) => w.editLocalPeerField('maxBytes', limitsForUnlimited(unlimited)),
        onBack: () => w.goToStep(2),
        onPersistAndNext: act(() => w.goToStep4FromStep3()),
      });
    case 4:
      return m(ExportBuildStep, {
        tx,
        hostingTopology: s.hostingTopology,
        installPlan: s.installPlan,
        installPlanLoading: s.installPlanLoading,
        installPlanDetailsOpen: s.installPlanDetailsOpen,
        selfHostedInstallReady: w.selfHostedInstallReady,
        busy,
        isExpressInstalling: s.isExpressInstalling,
        isUninstalling: s.isUninstalling,
        isUninstallingApp: s.isUninstallingApp,
        error: s.error,
        success: s.success,
        selfHostedInstallComplete: s.selfHostedInstallComplete,
        selfHostedInstallDetails: s.selfHostedInstallDetails,
        edgePublicUrl: w.edgePublicUrl,
        installProgress: s.installProgress,
        installerLogs: s.installerLogs,
        installerLogsLoading: s.installerLogsLoading,
        rawJson: s.rawJson,
        rawJsonLoading: s.rawJsonLoading,
        onLoadInstallerLogs: act(() => w.loadInstallerLogs()),
        onLoadRawJson: act(() => w.loadRawJson()),
        onOpenFileExplorer: act(() => w.openFileExplorer()),
        onInstallPlanDetailsOpenChange: (open) => w.setInstallPlanDetailsOpen(open),
        onExpressInstall: act(() => w.runExpressInstall()),
        onRemoveSelfHosted: act(() => w.runRemoveSelfHosted()),
        onUninstallApplication: act(() => w.runUninstallApplication()),
        onBuildApk: act(() => w.runInstall('build_android_apk')),
        onExportBundles: act(() => w.runInstall('export_bundles')),
        onBack: () => w.goToStep(3),
      });
  }
}

export interface InstallerWizardAttrs {
  /** Replaces the page's bridge, catalogue and redraw (tests). */
  ports?: WizardPorts;
}

export function InstallerWizard(initial: m.Vnode<InstallerWizardAttrs>): m.Component<InstallerWizardAttrs> {
  const ports = initial.attrs.ports ?? pagePorts();
  const wizard = new InstallerWizardController(ports);
  const tx: Tx = (key, values) => wizardText(ports.t, key, values);
  return {
    view: () => {
      wizard.applyDeviceTemplateNames();
      return m('.installer-wizard', renderStep(wizard, tx));
    },
  };
}
