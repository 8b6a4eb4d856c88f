// Step 4: Express install, removal, uninstall, the Android build, export and the raw manifest.
import m from 'mithril';
import { WizardCard } from '../frame';
import { maskManifestSecrets } from '../logic';
import { Accordion, Button } from '../widgets';
import type { InstallPlan } from '../types';
import { InstallPlanPanel } from './InstallPlanPanel';
import type { Tx } from './text';

export interface ExportBuildStepAttrs {
  tx: Tx;
  hostingTopology: 'self_hosted' | null;
  installPlan: InstallPlan | null;
  installPlanLoading: boolean;
  installPlanDetailsOpen: boolean;
  selfHostedInstallReady: boolean;
  /** An operation runs or the program is closing: every action but Back and the logs waits. */
  busy: boolean;
  isExpressInstalling: boolean;
  isUninstalling: boolean;
  isUninstallingApp: boolean;
  error: string | null;
  success: string | null;
  selfHostedInstallComplete: boolean;
  selfHostedInstallDetails: string | null;
  edgePublicUrl: string;
  installProgress: string | null;
  installerLogs: string | null;
  installerLogsLoading: boolean;
  rawJson: string | null;
  rawJsonLoading: boolean;
  onLoadInstallerLogs: () => void;
  onLoadRawJson: () => void;
  onOpenFileExplorer: () => void;
  onInstallPlanDetailsOpenChange: (open: boolean) => void;
  onExpressInstall: () => void;
  onRemoveSelfHosted: () => void;
  onUninstallApplication: () => void;
  onBuildApk: () => void;
  onExportBundles: () => void;
  onBack: () => void;
}

// The manifest carries this Mac's private key and the triangle's shared secrets;
// they stay hidden until the user asks for them.

interface InstallCompletePanelAttrs {
  tx: Tx;
  details: string | null;
  edgePublicUrl: string;
  onOpenFileExplorer: () => void;
}

export const InstallCompletePanel: m.Component<InstallCompletePanelAttrs> = {
  view: ({ attrs: { tx, details, edgePublicUrl, onOpenFileExplorer } }) =>
    m('.installer-install-complete', { role: 'status' }, [
      m('h3.title-md.installer-install-complete__title', tx('step4.installCompleteTitle')),
      m('p.body-md', tx('step4.installCompleteBody')),
      m(
        '.installer-install-complete__actions',
        m(Button, { onclick: onOpenFileExplorer }, tx('step4.openFileExplorer')),
      ),
      m(
        'p.body-sm.on-surface-variant.installer-install-complete__url',
        tx('step4.installCompleteUrl', { url: edgePublicUrl }),
      ),
      details
        ? m('details.installer-install-complete__details', [
            m('summary.body-sm', tx('step4.installCompleteDetails')),
            m('p.body-sm.installer-success-detail', details),
          ])
        : null,
    ]),
};

function expressInstallLabel(tx: Tx, a: ExportBuildStepAttrs): string {
  if (a.selfHostedInstallComplete) return tx('step4.expressInstallComplete');
  if (a.isExpressInstalling) return tx('step4.installing');
  return tx('step4.expressInstall');
}

function logsBody(a: ExportBuildStepAttrs): m.Children {
  if (a.installerLogsLoading) return m('p.body-sm.on-surface-variant', 'Loading logs...');
  if (a.installerLogs) return m('pre.body-sm.installer-logs-pre', a.installerLogs);
  return m('p', 'No logs available.');
}

export function ExportBuildStep(): m.Component<ExportBuildStepAttrs> {
  let dialogRef: HTMLDialogElement | null = null;
  let revealSecrets = false;

  function openJsonModal(a: ExportBuildStepAttrs): void {
    revealSecrets = false;
    a.onLoadRawJson();
    if (dialogRef && !dialogRef.open && typeof dialogRef.showModal === 'function') dialogRef.showModal();
  }

  function closeJsonModal(): void {
    dialogRef?.close();
  }

  function jsonBody(a: ExportBuildStepAttrs): m.Children {
    if (a.rawJsonLoading) return m('p.body-md', 'Loading...');
    if (a.rawJson) {
      return m('pre.body-sm.installer-logs-pre', revealSecrets ? a.rawJson : maskManifestSecrets(a.rawJson));
    }
    return m('p.body-md', 'No JSON available.');
  }

  return {
    view: ({ attrs: a }) => {
      const { tx, busy } = a;
      const selfHosted = a.hostingTopology === 'self_hosted';
      const planBlocked = a.installPlan !== null && !a.installPlan.ready && !a.installPlanLoading;
      const expressDisabled = busy || a.installPlanLoading || !a.selfHostedInstallReady || a.selfHostedInstallComplete;
      return m(
        WizardCard,
        {
          title: tx('step4.title'),
          error: a.error,
          footer: m(
            '.card-action.installer-wizard-nav',
            m(Button, { className: 'installer-btn-secondary', onclick: a.onBack }, tx('step4.back')),
          ),
        },
        [
          m('p.body-md.on-surface-variant', tx('step4.body')),
          a.success ? m('p.installer-success-detail', a.success) : null,
          selfHosted
            ? m('.installer-device-block', [
                a.selfHostedInstallComplete
                  ? m(InstallCompletePanel, {
                      tx,
                      details: a.selfHostedInstallDetails,
                      edgePublicUrl: a.edgePublicUrl,
                      onOpenFileExplorer: a.onOpenFileExplorer,
                    })
                  : null,
                m('h3.title-md', tx('step4.sectionSelfHosted')),
                m('p', tx('step4.selfHostedHint', { url: a.edgePublicUrl })),
                m(InstallPlanPanel, {
                  tx,
                  plan: a.installPlan,
                  loading: a.installPlanLoading,
                  detailsOpen: a.installPlanDetailsOpen,
                  compact: true,
                  onToggleDetails: a.onInstallPlanDetailsOpenChange,
                }),
                planBlocked ? m('p.body-md.installer-error-text', tx('step4.installPlanBlockedInstall')) : null,
                a.installProgress
                  ? [
                      m('p.body-md.on-surface-variant', { id: 'installer-install-progress' }, a.installProgress),
                      m(
                        '.progress.installer-install-progress',
                        { role: 'progressbar', 'aria-labelledby': 'installer-install-progress' },
                        m('.indeterminate'),
                      ),
                    ]
                  : null,
                m(Button, { disabled: expressDisabled, onclick: a.onExpressInstall }, expressInstallLabel(tx, a)),
                m(
                  Button,
                  {
                    className: 'installer-btn-secondary installer-remove-self-hosted',
                    disabled: busy,
                    onclick: a.onRemoveSelfHosted,
                  },
                  a.isUninstalling ? tx('step4.removingSelfHosted') : tx('step4.removeSelfHosted'),
                ),
                m(
                  Accordion,
                  {
                    summary: tx('step4.showLogs'),
                    onOpenChange: (open: boolean) => {
                      if (open) a.onLoadInstallerLogs();
                    },
                  },
                  m('.installer-logs-container', logsBody(a)),
                ),
              ])
            : null,
          m('.installer-device-block.installer-uninstall-block', [
            m('h3.title-md', tx('step4.sectionUninstall')),
            m('p', tx('step4.uninstallBody')),
            m(
              Button,
              { className: 'installer-btn-danger', disabled: busy, onclick: a.onUninstallApplication },
              a.isUninstallingApp ? tx('step4.uninstallingApplication') : tx('step4.uninstallApplication'),
            ),
          ]),
          m('.installer-device-block', [
            m('h3.title-md', tx('step4.sectionAndroid')),
            m(Button, { disabled: busy, onclick: a.onBuildApk }, tx('step4.buildApk')),
          ]),
          m('.installer-device-block', [
            m('h3.title-md', tx('step4.sectionOther')),
            m('div', { style: { display: 'flex', flexWrap: 'wrap', gap: '1rem' } }, [
              m(
                Button,
                { className: 'installer-btn-secondary', disabled: busy, onclick: a.onExportBundles },
                tx('step4.exportZip'),
              ),
              m(
                Button,
                { className: 'installer-btn-secondary', disabled: busy, onclick: () => openJsonModal(a) },
                tx('step4.viewRawJson'),
              ),
            ]),
          ]),
          m(
            'dialog.installer-json-modal',
            {
              oncreate: (vnode: m.VnodeDOM) => {
                dialogRef = vnode.dom as HTMLDialogElement;
              },
              onremove: () => {
                dialogRef = null;
              },
            },
            [
              m('.installer-json-modal__header', [
                m('h3.title-md', { style: { margin: '0' } }, tx('step4.viewRawJson')),
                m(
                  'button.installer-text-button.installer-json-modal__reveal',
                  { type: 'button', onclick: () => (revealSecrets = !revealSecrets) },
                  tx(revealSecrets ? 'step4.hideSecrets' : 'step4.revealSecrets'),
                ),
                m('button.installer-text-button', { type: 'button', onclick: closeJsonModal }, tx('step4.closeJson')),
              ]),
              m('.installer-json-modal__content', jsonBody(a)),
            ],
          ),
        ],
      );
    },
  };
}
