// Step 0: where the system runs, the edge host name, the sign-in provider and the plan.
import m from 'mithril';
import { WizardCard, WizardNav } from '../frame';
import { AdvancedSettings, TextInput } from '../widgets';
import type { InstallPlan, PdsProviderId } from '../types';
import { InstallPlanPanel } from './InstallPlanPanel';
import type { Tx } from './text';

export interface HostingStepAttrs {
  tx: Tx;
  hostingTopology: 'self_hosted' | null;
  installPlan: InstallPlan | null;
  installPlanLoading: boolean;
  installPlanDetailsOpen: boolean;
  advancedSettingsOpen: boolean;
  error: string | null;
  success: string | null;
  isUninstallingApp: boolean;
  /**
   * An operation runs or the program is closing: Next, the full uninstall and
   * everything that reloads the plan wait.
   */
  busy: boolean;
  selfHostedInstallReady: boolean;
  edgeHostname: string;
  edgeHostnameError: string | null;
  edgePublicUrl: string;
  hostsRegistered: boolean;
  hostnameResolvesLocally: boolean;
  clientEdgeUrl: string | null;
  pdsProvider: PdsProviderId;
  pdsCustomUrl: string;
  pdsSummary: string;
  pdsSettingsError: string | null;
  onSelectSelfHosted: () => void;
  onEdgeHostnameInput: (value: string) => void;
  onPdsProviderSelect: (provider: PdsProviderId) => void;
  onPdsCustomUrlInput: (value: string) => void;
  onRefreshInstallPlan: () => void;
  onInstallPlanDetailsOpenChange: (open: boolean) => void;
  onAdvancedSettingsOpenChange: (open: boolean) => void;
  onNext: () => void;
  onUninstallApplication: () => void;
}

const PROVIDERS = [
  { id: 'bluesky', title: 'step0.pdsBlueskyTitle', body: 'step0.pdsBlueskyBody', logo: 'Bluesky' },
  { id: 'velmorrane', title: 'step0.pdsVelmorraneTitle', body: 'step0.pdsVelmorraneBody', logo: 'Velmorrane' },
  { id: 'local', title: 'step0.pdsLocalTitle', body: 'step0.pdsLocalBody', logo: 'Local' },
  { id: 'custom', title: 'step0.pdsCustomTitle', body: 'step0.pdsCustomBody', logo: 'Other' },
] as const;

export interface PdsProviderSectionAttrs {
  tx: Tx;
  provider: PdsProviderId;
  customUrl: string;
  summary: string;
  error: string | null;
  onSelect: (provider: PdsProviderId) => void;
  onCustomUrlInput: (value: string) => void;
}

export const PdsProviderSection: m.Component<PdsProviderSectionAttrs> = {
  view: ({ attrs: { tx, provider, customUrl, summary, error, onSelect, onCustomUrlInput } }) =>
    m('.installer-pds-section', [
      m('h3.title-md', tx('step0.pdsSectionTitle')),
      m('p.body-sm.on-surface-variant', tx('step0.pdsSectionBody')),
      m(
        '.installer-pds-cards',
        { role: 'list' },
        PROVIDERS.map((p) =>
          m(
            'button',
            {
              type: 'button',
              role: 'listitem',
              class: `installer-pds-card${p.id === provider ? ' installer-pds-card--selected' : ''}`,
              onclick: () => onSelect(p.id),
            },
            [
              m(
                'span',
                { class: `installer-pds-card__logo installer-pds-card__logo--${p.id}`, 'aria-hidden': 'true' },
                p.logo.charAt(0),
              ),
              m('span.installer-pds-card__text', [
                m('strong.installer-pds-card__title', tx(p.title)),
                m('span.body-sm.on-surface-variant', tx(p.body)),
              ]),
            ],
          ),
        ),
      ),
      provider === 'custom'
        ? m(
            '.installer-pds-custom-url',
            m(TextInput, {
              id: 'installer-pds-custom-url',
              name: 'pds_custom_url',
              label: tx('step0.pdsCustomUrlLabel'),
              placeholder: tx('step0.pdsCustomUrlPlaceholder'),
              value: customUrl,
              oninput: onCustomUrlInput,
            }),
          )
        : null,
      m('p.body-sm.on-surface-variant.installer-pds-summary', summary),
      error ? m('p.body-sm.installer-error-text', error) : null,
    ]),
};

function showHostsNote(a: HostingStepAttrs): boolean {
  return !a.hostsRegistered && a.hostnameResolvesLocally && !a.edgeHostname.trim().endsWith('.localhost');
}

export const HostingStep: m.Component<HostingStepAttrs> = {
  view: ({ attrs: a }) => {
    const { tx } = a;
    const selfHosted = a.hostingTopology === 'self_hosted';
    const nextDisabled = !selfHosted || a.installPlanLoading || !a.selfHostedInstallReady || a.busy;
    return m(
      WizardCard,
      {
        title: tx('step0.title'),
        error: a.error,
        footer: m(WizardNav, {
          showBack: false,
          primaryLabel: tx('step0.next'),
          onPrimary: a.onNext,
          primaryDisabled: nextDisabled,
        }),
      },
      [
        m('p.body-md.on-surface-variant', tx('step0.body')),
        m('.installer-deployment-cards', { role: 'list' }, [
          m(
            'button',
            {
              type: 'button',
              role: 'listitem',
              class: `installer-deployment-card${selfHosted ? ' installer-deployment-card--selected' : ''}`,
              disabled: a.busy,
              onclick: a.onSelectSelfHosted,
            },
            [
              m('span.title-md', tx('step0.selfHostedTitle')),
              m('span.body-md.on-surface-variant', tx('step0.selfHostedBody')),
            ],
          ),
          m(
            'button.installer-deployment-card.installer-deployment-card--disabled',
            { type: 'button', role: 'listitem', disabled: true, 'aria-disabled': 'true' },
            [
              m('span.title-md', tx('step0.cloudTitle')),
              m('span.body-md.on-surface-variant', tx('step0.cloudBody')),
              m('span.installer-deployment-card__badge.label-md-uppercase', tx('step0.comingSoon')),
            ],
          ),
        ]),
        selfHosted
          ? [
              m(
                AdvancedSettings,
                {
                  summary: tx('step0.advancedSettings'),
                  open: a.advancedSettingsOpen,
                  onOpenChange: a.onAdvancedSettingsOpenChange,
                },
                [
                  m('.installer-edge-hostname', [
                    m(TextInput, {
                      id: 'installer-edge-hostname',
                      name: 'edge_hostname',
                      label: tx('step0.edgeHostnameLabel'),
                      placeholder: tx('step0.edgeHostnamePlaceholder'),
                      value: a.edgeHostname,
                      oninput: a.onEdgeHostnameInput,
                    }),
                    m('p.body-sm.on-surface-variant', tx('step0.edgeHostnameHint')),
                    m('p.body-sm.on-surface-variant', tx('step0.edgePublicUrlPreview', { url: a.edgePublicUrl })),
                    a.hostnameResolvesLocally
                      ? null
                      : m(
                          'p.body-sm.installer-warning-text',
                          tx('step0.edgeHostnamePublicDnsWarning', {
                            hostname: a.edgeHostname,
                            url: a.clientEdgeUrl ?? a.edgePublicUrl,
                          }),
                        ),
                    showHostsNote(a) ? m('p.body-sm.on-surface-variant', tx('step0.edgeHostnameHostsNote')) : null,
                    a.edgeHostnameError ? m('p.body-sm.installer-error-text', a.edgeHostnameError) : null,
                  ]),
                  m(PdsProviderSection, {
                    tx,
                    provider: a.pdsProvider,
                    customUrl: a.pdsCustomUrl,
                    summary: a.pdsSummary,
                    error: a.pdsSettingsError,
                    onSelect: a.onPdsProviderSelect,
                    onCustomUrlInput: a.onPdsCustomUrlInput,
                  }),
                ],
              ),
              m(InstallPlanPanel, {
                tx,
                plan: a.installPlan,
                loading: a.installPlanLoading,
                detailsOpen: a.installPlanDetailsOpen,
                compact: false,
                busy: a.busy,
                onToggleDetails: a.onInstallPlanDetailsOpenChange,
                onRefresh: a.onRefreshInstallPlan,
              }),
            ]
          : null,
        a.success ? m('p.installer-success-detail', a.success) : null,
        m(
          'p.body-md.on-surface-variant.installer-uninstall-link-row',
          m(
            'button.installer-text-button',
            { type: 'button', disabled: a.isUninstallingApp || a.busy, onclick: a.onUninstallApplication },
            a.isUninstallingApp ? tx('step4.uninstallingApplication') : tx('step0.uninstallAppLink'),
          ),
        ),
      ],
    );
  },
};
