import type m from 'mithril';

// The wizard mounts below the hero. It lives in `src/wizard/InstallerWizard.ts`
// (export `InstallerWizard`); until that module exists the shell draws the hero alone.
const modules = import.meta.glob<{ InstallerWizard?: m.ComponentTypes }>('../wizard/InstallerWizard.ts', {
  eager: true,
});

export function wizardComponent(): m.ComponentTypes | undefined {
  return Object.values(modules)[0]?.InstallerWizard;
}
