// The wizard names its texts by their path below "installer.wizard" in the
// page's message tree.
import { messageIds, type MessageDescriptor } from '../i18n/messageIds';
import type { Translate } from './ports';

const wizardMessages = messageIds.installer.wizard;

type Leaves<T, P extends string = ''> = {
  [K in keyof T & string]: T[K] extends MessageDescriptor ? `${P}${K}` : Leaves<T[K], `${P}${K}.`>;
}[keyof T & string];

export type WizardMessageKey = Leaves<typeof wizardMessages>;

export function wizardMessage(key: WizardMessageKey): MessageDescriptor {
  let node: unknown = wizardMessages;
  for (const part of key.split('.')) node = (node as Record<string, unknown>)[part];
  return node as MessageDescriptor;
}

/** The active language's text of one wizard message. */
export function wizardText(t: Translate, key: WizardMessageKey, values?: Record<string, string | number>): string {
  return t(wizardMessage(key), values);
}

/** The default local edge host name, the same as the core's. */
export const DEFAULT_EDGE_HOSTNAME = wizardMessages.step0.edgeHostnamePlaceholder.message;
