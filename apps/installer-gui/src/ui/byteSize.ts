// Byte counts shown as a quantity and a unit, and typed text read back.

export type ByteUnit = 'MiB' | 'GiB' | 'TiB';

export const BYTE_UNITS: ReadonlyArray<{ unit: ByteUnit; bytes: number }> = [
  { unit: 'MiB', bytes: 1024 ** 2 },
  { unit: 'GiB', bytes: 1024 ** 3 },
  { unit: 'TiB', bytes: 1024 ** 4 },
];

/** The largest byte count the page's numbers hold exactly. */
export const MAX_BYTES = Number.MAX_SAFE_INTEGER;

export function unitBytes(unit: ByteUnit): number {
  return BYTE_UNITS.find((u) => u.unit === unit)!.bytes;
}

/** At most three decimals, halves upward, no trailing zeros. */
export function formatQuantity(x: number): string {
  if (!Number.isFinite(x)) return '0';
  const rounded = Math.floor(x * 1000 + 0.5) / 1000;
  return String(rounded === 0 ? 0 : rounded);
}

/** The largest unit the count reaches; tiny counts show as 0.001 MiB rather than 0. */
export function splitBytes(bytes: number): { quantity: string; unit: ByteUnit } {
  const [mib, gib, tib] = BYTE_UNITS;
  if (bytes >= tib.bytes) return { quantity: formatQuantity(bytes / tib.bytes), unit: 'TiB' };
  if (bytes >= gib.bytes) return { quantity: formatQuantity(bytes / gib.bytes), unit: 'GiB' };
  if (bytes === 0) return { quantity: '0', unit: 'MiB' };
  return { quantity: formatQuantity(Math.max(bytes / mib.bytes, 0.001)), unit: 'MiB' };
}

export type ParsedQuantity = { kind: 'empty' } | { kind: 'invalid' } | { kind: 'value'; value: number };

const DECIMAL = /^[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?$/;

/** Trimmed text, the first comma read as a decimal point. */
export function parseQuantity(text: string): ParsedQuantity {
  const trimmed = text.trim().replace(',', '.');
  if (trimmed === '') return { kind: 'empty' };
  if (!DECIMAL.test(trimmed)) return { kind: 'invalid' };
  const value = Number(trimmed);
  if (!Number.isFinite(value) || value < 0) return { kind: 'invalid' };
  return { kind: 'value', value: value === 0 ? 0 : value };
}

export type CommitResult = { kind: 'none' } | { kind: 'bytes'; bytes: number } | { kind: 'error'; message: string };

/** What leaving the field (or changing the unit) reports to the parent. */
export function commitQuantity(
  text: string,
  unit: ByteUnit,
  limits: { minBytes?: number; maxAllowedBytes?: number } = {},
): CommitResult {
  const parsed = parseQuantity(text);
  if (parsed.kind === 'empty') return { kind: 'none' };
  if (parsed.kind === 'invalid') return { kind: 'error', message: 'Invalid number' };
  const bytes = Math.floor(parsed.value * unitBytes(unit));
  if (limits.minBytes !== undefined && bytes < limits.minBytes) return { kind: 'error', message: 'Below minimum' };
  if (bytes > (limits.maxAllowedBytes ?? MAX_BYTES)) return { kind: 'error', message: 'Above maximum' };
  return { kind: 'bytes', bytes };
}
