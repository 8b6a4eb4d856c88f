// The wizard's own tests: `npx vitest run -c src/wizard/vitest.config.ts`.
import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: { root: `${__dirname}/../..`, environment: 'jsdom', include: ['src/wizard/**/*.test.ts'] },
});
