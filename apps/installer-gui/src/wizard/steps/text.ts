import type { WizardMessageKey } from '../messages';

/** The active language's text of a wizard message, handed to every step view. */
export type Tx = (key: WizardMessageKey, values?: Record<string, string | number>) => string;
