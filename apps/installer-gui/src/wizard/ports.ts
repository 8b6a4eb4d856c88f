// What the wizard needs from the rest of the page: the core's commands, the two
// native dialogs, the catalogue lookup and the redraw request. The page passes the
// real ones; tests pass fakes.
import type * as commands from '../bridge/commands';
import type { MessageDescriptor } from '../i18n/messageIds';

export type WizardBridge = Pick<
  typeof commands,
  | 'discoverTailscaleDevices'
  | 'generateIdentities'
  | 'getStorageStepContext'
  | 'setTriangleNodeStorage'
  | 'listStorageRoots'
  | 'listStorageDirChildren'
  | 'getInstallPlan'
  | 'getSelfHostedSettings'
  | 'setEdgeHostname'
  | 'setPdsProvider'
  | 'runSystemPackagePhase'
  | 'installSelfHosted'
  | 'openSelfHostedEdge'
  | 'uninstallSelfHosted'
  | 'uninstallApplication'
  | 'readInstallerLog'
  | 'getTriangleManifest'
  | 'runSimpleCommand'
  | 'pickFolder'
  | 'askYesNo'
  | 'errorText'
>;

export type InstallCommand = commands.SimpleCommand;

export type Translate = (descriptor: MessageDescriptor, values?: Record<string, string | number>) => string;

export interface WizardPorts {
  bridge: WizardBridge;
  t: Translate;
  redraw: () => void;
}
