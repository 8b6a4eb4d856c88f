// The install plan's status and checklist (steps 0 and 4).
import m from 'mithril';
import { Accordion, Button } from '../widgets';
import { blockedActionCount } from '../logic';
import type { InstallPlan } from '../types';
import type { Tx } from './text';

export interface InstallPlanPanelAttrs {
  tx: Tx;
  plan: InstallPlan | null;
  loading: boolean;
  detailsOpen: boolean;
  compact: boolean;
  /** An operation runs or the program is closing: the refresh waits. */
  busy?: boolean;
  onToggleDetails: (open: boolean) => void;
  onRefresh?: () => void;
}

export function actionStateLabel(tx: Tx, state: string): string {
  if (state === 'satisfied') return tx('step0.actionStateSatisfied');
  if (state === 'will_install') return tx('step0.actionStateWillInstall');
  return tx('step0.actionStateBlocked');
}

export function actionStateIcon(state: string): string {
  if (state === 'satisfied') return 'check_circle';
  if (state === 'will_install') return 'download';
  return 'error';
}

function statusTitle(tx: Tx, plan: InstallPlan | null, loading: boolean): string {
  if (loading) return tx('step0.installPlanStatusChecking');
  if (plan?.ready) return tx('step0.installPlanStatusReady');
  if (plan) return tx('step0.installPlanStatusBlocked');
  return tx('step0.installPlanTitle');
}

function statusHint(tx: Tx, plan: InstallPlan | null, loading: boolean): string | null {
  if (loading || !plan) return null;
  if (plan.ready) return tx('step0.installPlanStatusReadyHint');
  const count = blockedActionCount(plan);
  return count > 0 ? tx('step0.installPlanBlockedCount', { count }) : null;
}

export const InstallPlanPanel: m.Component<InstallPlanPanelAttrs> = {
  view: ({ attrs: { tx, plan, loading, detailsOpen, compact, busy, onToggleDetails, onRefresh } }) => {
    const hint = statusHint(tx, plan, loading);
    const status = [
      '.installer-prerequisites__status',
      !loading && plan?.ready ? '.installer-prerequisites__status--ready' : '',
      !loading && plan && !plan.ready ? '.installer-prerequisites__status--blocked' : '',
    ].join('');
    return m('.installer-prerequisites', [
      m(status, [
        m('h3.title-md.installer-prerequisites__status-title', statusTitle(tx, plan, loading)),
        hint ? m('p.body-sm.on-surface-variant.installer-prerequisites__status-hint', hint) : null,
      ]),
      plan
        ? m(
            Accordion,
            {
              className: 'installer-prerequisites__accordion',
              summary: tx('step0.installPlanDetailsSummary'),
              open: detailsOpen,
              onOpenChange: onToggleDetails,
            },
            [
              compact
                ? null
                : m(
                    '.installer-prerequisites__accordion-toolbar',
                    m(
                      Button,
                      {
                        className: 'installer-btn-secondary',
                        disabled: loading || busy === true,
                        onclick: () => onRefresh?.(),
                      },
                      loading ? tx('step0.installPlanChecking') : tx('step0.installPlanRefresh'),
                    ),
                  ),
              m(
                'ul.installer-prerequisites__list',
                (plan.actions ?? []).map((action) =>
                  m('li', { class: `installer-prerequisites__item installer-prerequisites__item--${action.state}` }, [
                    m('.installer-prerequisites__item-head', [
                      m('strong', action.label),
                      m('span.installer-prerequisites__badge', [
                        m(
                          'span.material-symbols-outlined',
                          {
                            'aria-hidden': 'true',
                            style: { fontSize: '0.875rem', marginRight: '0.25rem', verticalAlign: 'middle' },
                          },
                          actionStateIcon(action.state),
                        ),
                        actionStateLabel(tx, action.state),
                      ]),
                    ]),
                    action.detail ? m('p.body-sm.on-surface-variant', action.detail) : null,
                    action.remedy ? m('pre.installer-prerequisites__remedy.body-sm', action.remedy) : null,
                  ]),
                ),
              ),
            ],
          )
        : null,
    ]);
  },
};
