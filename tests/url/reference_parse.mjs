// Reads a JSON array of URL texts on stdin and prints, for each, the parts
// that the runtime's built-in WHATWG URL class gives it: the reference that
// the unit tests hold our own parser against.
import { readFileSync } from "node:fs";

const inputs = JSON.parse(readFileSync(0, "utf8"));
const results = inputs.map((text) => {
  let url;
  try {
    url = new URL(text);
  } catch {
    return { valid: false };
  }
  return {
    valid: true,
    protocol: url.protocol,
    hostname: url.hostname,
    port: url.port,
    pathname: url.pathname,
    href: url.href,
  };
});
process.stdout.write(JSON.stringify(results));
