// Step 2: the core generates the devices' identities; only names and peer ids are shown.
import m from 'mithril';
import { WizardCard, WizardNav } from '../frame';
import { maskPeerId } from '../logic';
import type { DeviceIdentity } from '../types';
import type { Tx } from './text';

export interface IdentitiesStepAttrs {
  tx: Tx;
  identities: DeviceIdentity[] | null;
  isGenerating: boolean;
  /** Another operation runs or the program is closing. */
  busy: boolean;
  error: string | null;
  onBack: () => void;
  onGenerate: () => void;
  onNextToStorage: () => void;
}

export function IdentitiesStep(): m.Component<IdentitiesStepAttrs> {
  let showIds = false;
  return {
    view: ({ attrs: { tx, identities, isGenerating, busy, error, onBack, onGenerate, onNextToStorage } }) =>
      m(
        WizardCard,
        {
          title: tx('step2.title'),
          error,
          footer: m(WizardNav, {
            backLabel: tx('step2.back'),
            onBack,
            primaryLabel: isGenerating ? tx('step2.generating') : tx('step2.generateNext'),
            onPrimary: onGenerate,
            primaryDisabled: isGenerating || busy,
          }),
          extraFooters: identities
            ? m(WizardNav, { showBack: false, primaryLabel: tx('step2.nextToConfig'), onPrimary: onNextToStorage })
            : null,
        },
        [
          m('p.body-md.on-surface-variant', tx('step2.body')),
          identities
            ? m('div', { style: { marginTop: '1rem' } }, [
                m(
                  'div',
                  { style: { textAlign: 'right', marginBottom: '0.5rem' } },
                  m(
                    'button.installer-text-button.body-sm',
                    { type: 'button', onclick: () => (showIds = !showIds) },
                    showIds ? tx('step2.hideIds') : tx('step2.showIds'),
                  ),
                ),
                identities.map((identity) =>
                  m('.installer-peer-block', [
                    m('strong.installer-peer-block__name', identity.name),
                    m(
                      '.installer-peer-block__id',
                      m('code.body-sm.installer-peer-block__peer-id', maskPeerId(identity.peer_id, showIds)),
                    ),
                  ]),
                ),
              ])
            : m('p.body-md', tx('step2.ready')),
        ],
      ),
  };
}
