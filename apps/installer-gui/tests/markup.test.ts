import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { expect, it } from 'vitest';

// Texts from outside the page (device names, core messages, the log, the
// manifest) must only ever reach the document as text nodes.
it('no page source turns text into markup', () => {
  const sources: string[] = [];
  const walk = (dir: string) => {
    for (const name of readdirSync(dir)) {
      const path = join(dir, name);
      if (statSync(path).isDirectory()) walk(path);
      else if (/\.(ts|js)$/.test(name)) sources.push(path);
    }
  };
  walk(join(__dirname, '..', 'src'));
  const offenders = sources.filter((path) =>
    /m\.trust\(|\.innerHTML\s*=|\.outerHTML\s*=|insertAdjacentHTML|document\.write\(|new Function\(|\beval\(/.test(
      readFileSync(path, 'utf8'),
    ),
  );
  expect(offenders).toEqual([]);
});
