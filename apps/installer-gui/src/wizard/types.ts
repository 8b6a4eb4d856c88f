// Records the wizard works with: the core's records from the bridge, plus the
// wizard's own storage settings.
import type { Device, DeviceType, PdsProviderName } from '../bridge/types';

export type {
  Device,
  DeviceIdentity,
  DeviceType,
  InstallPlan,
  LocalTrianglePeer,
  NodeStorageEntry,
  PlannedAction,
  SelfHostedSettings,
  StoragePathEntry,
  StorageStepContext,
  UninstallApplicationResult,
} from '../bridge/types';

export type PdsProviderId = PdsProviderName;

/** One of the three device slots of the triangle. */
export interface DeviceSlot extends Device {
  type: DeviceType;
}

export type DiscoveredDevice = Device;

/** Storage settings of one device as the wizard edits them. */
export interface NodeConfig {
  dataRoot: string;
  maxBytes: number | null;
  warnBytes: number | null;
}

export type NodeConfigField = keyof NodeConfig;
export type NodeConfigErrors = Partial<Record<NodeConfigField, string>>;
