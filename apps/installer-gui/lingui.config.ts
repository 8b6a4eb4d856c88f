import type { LinguiConfig } from '@lingui/conf';
import { formatter } from '@lingui/format-po';

// Catalogues are written by hand (ids are explicit, no extraction) and
// compiled into one module per language by `lingui compile`.
const config: LinguiConfig = {
  locales: ['en', 'es', 'pt-BR', 'fr', 'de', 'fil'],
  sourceLocale: 'en',
  fallbackLocales: false,
  catalogs: [{ path: '<rootDir>/locales/{locale}/messages', include: ['src'] }],
  // msgid is the message id itself, not a source text to hash.
  format: formatter({ explicitIdAsDefault: true }),
  compileNamespace: 'ts',
};

export default config;
