// Pure rules of the wizard: no calls, no drawing.
import type { Translate } from './ports';
import { wizardText, type WizardMessageKey } from './messages';
import type {
  DeviceSlot,
  DiscoveredDevice,
  InstallPlan,
  LocalTrianglePeer,
  NodeConfig,
  NodeConfigErrors,
  NodeStorageEntry,
} from './types';

export const GIB = 1024 ** 3;
export const EDGE_PORT = 35480;

export function defaultNodeConfig(): NodeConfig {
  return { dataRoot: '', maxBytes: 32 * GIB, warnBytes: 24 * GIB };
}

export function initialDeviceSlots(): DeviceSlot[] {
  return (['mac', 'windows', 'android'] as const).map((type) => ({ name: '', ip: '', type }));
}

const TEMPLATE_KEYS: Partial<Record<DeviceSlot['type'], WizardMessageKey>> = {
  mac: 'device.mac',
  windows: 'device.windows',
  android: 'device.android',
};

/** A slot without an address is named by its type in the active language. */
export function applyTemplateNames(slots: DeviceSlot[], t: Translate): void {
  for (const slot of slots) {
    const key = TEMPLATE_KEYS[slot.type];
    if (slot.ip.trim() === '' && key) slot.name = wizardText(t, key);
  }
}

/**
 * Fills each slot from the first discovered device whose name contains the
 * slot's name (ignoring case) or whose type is the slot's type. One device may
 * fill several slots; a slot without a match keeps what it had.
 */
export function matchDiscoveredDevices(slots: DeviceSlot[], found: DiscoveredDevice[]): DeviceSlot[] {
  return slots.map((slot) => {
    const wanted = slot.name.toLowerCase();
    const hit = found.find(
      (d) =>
        String(d.name ?? '')
          .toLowerCase()
          .includes(wanted) || d.type === slot.type,
    );
    return hit ? { ...slot, ip: String(hit.ip ?? ''), name: String(hit.name ?? '') } : { ...slot };
  });
}

export function normaliseHostname(name: string): string {
  return name.trim().replace(/\.$/, '').toLowerCase();
}

export function edgeUrlForHostname(name: string): string {
  return `http://${normaliseHostname(name)}:${EDGE_PORT}`;
}

export function keepLocalPeerIfCandidate(
  peer: LocalTrianglePeer | null,
  candidates: LocalTrianglePeer[],
): LocalTrianglePeer | null {
  if (!peer) return null;
  return candidates.some((c) => c.peer_id === peer.peer_id) ? peer : null;
}

/** Field messages of the local device's storage settings; empty when they pass. */
export function storageFieldErrors(config: NodeConfig | undefined, t: Translate): NodeConfigErrors {
  const errors: NodeConfigErrors = {};
  if (!config || config.dataRoot.trim() === '') errors.dataRoot = wizardText(t, 'step3.validationDataRoot');
  if (!config || (config.maxBytes !== null && !(config.maxBytes > 0))) {
    errors.maxBytes = wizardText(t, 'step3.validationMaxBytes');
  }
  if (config && config.maxBytes !== null && config.warnBytes !== null && config.warnBytes > config.maxBytes) {
    errors.warnBytes = wizardText(t, 'step3.validationWarnOrder');
  }
  return errors;
}

export function storagePayload(peer: LocalTrianglePeer | null, config: NodeConfig | undefined): NodeStorageEntry[] {
  if (!peer) return [];
  const c = config ?? defaultNodeConfig();
  return [{ peer_id: peer.peer_id, data_root: c.dataRoot, max_bytes: c.maxBytes, warn_bytes: c.warnBytes }];
}

export function planIsReady(plan: InstallPlan | null): boolean {
  return plan?.ready === true;
}

export function blockedActionCount(plan: InstallPlan): number {
  return (plan.actions ?? []).filter((a) => a.state === 'blocked').length;
}

/** A peer id shortened for display unless the user asked for the whole id. */
export function maskPeerId(peerId: string, showWhole: boolean): string {
  if (showWhole || peerId.length <= 12) return peerId;
  return `${peerId.slice(0, 8)}\u2022\u2022\u2022\u2022${peerId.slice(-4)}`;
}

/** Manifest members that carry a private key or a secret shared by the triangle. */
export const SECRET_MANIFEST_KEYS = ['libp2p_identity_key_b64', 'swarm_master_secret_hex', 'jwt_secret_hex'] as const;
export const HIDDEN_VALUE = '•••••••• (hidden)';

/**
 * The manifest text with its private key and shared secrets replaced. Text that
 * is not a JSON object (a failure message) is shown unchanged.
 */
export function maskManifestSecrets(text: string): string {
  let doc: unknown;
  try {
    doc = JSON.parse(text);
  } catch {
    return text;
  }
  if (!doc || typeof doc !== 'object' || Array.isArray(doc)) return text;
  const record = doc as Record<string, unknown>;
  let changed = false;
  for (const key of SECRET_MANIFEST_KEYS) {
    if (key in record) {
      record[key] = HIDDEN_VALUE;
      changed = true;
    }
  }
  return changed ? JSON.stringify(record, null, 2) : text;
}
