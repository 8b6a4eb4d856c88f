// The wizard's whole state and every call it makes into the core.
import type { InstallCommand, WizardPorts } from './ports';
import { DEFAULT_EDGE_HOSTNAME, wizardText, type WizardMessageKey } from './messages';
import {
  applyTemplateNames,
  defaultNodeConfig,
  edgeUrlForHostname,
  initialDeviceSlots,
  keepLocalPeerIfCandidate,
  matchDiscoveredDevices,
  planIsReady,
  storageFieldErrors,
  storagePayload,
} from './logic';
import type {
  DeviceIdentity,
  DeviceSlot,
  InstallPlan,
  LocalTrianglePeer,
  NodeConfig,
  NodeConfigErrors,
  NodeConfigField,
  PdsProviderId,
  SelfHostedSettings,
} from './types';

export type WizardStep = 0 | 1 | 2 | 3 | 4;

/** The state flags that say an operation is under way. */
type BusyFlag = 'isScanning' | 'isGenerating' | 'isExpressInstalling' | 'isUninstalling' | 'isUninstallingApp';

export interface WizardState {
  step: WizardStep;
  hostingTopology: 'self_hosted' | null;
  devices: DeviceSlot[];
  identities: DeviceIdentity[] | null;
  localPeer: LocalTrianglePeer | null;
  storageHostname: string;
  storageCandidates: LocalTrianglePeer[];
  nodeConfig: Record<string, NodeConfig>;
  nodeConfigErrors: Record<string, NodeConfigErrors>;
  isSavingStorage: boolean;
  pickingDataRootPeerId: string | null;
  isGenerating: boolean;
  isUninstalling: boolean;
  isUninstallingApp: boolean;
  isScanning: boolean;
  /** Express install itself runs (the shared busy flag also covers export, APK build and uninstall). */
  isExpressInstalling: boolean;
  /** The core is about to end the program after a full uninstall; nothing may start any more. */
  isClosing: boolean;
  error: string | null;
  success: string | null;
  installPlan: InstallPlan | null;
  installPlanLoading: boolean;
  installPlanDetailsOpen: boolean;
  /** Step 0's advanced settings are open; a refused save on Next opens them to show why. */
  advancedSettingsOpen: boolean;
  installProgress: string | null;
  installerLogs: string | null;
  installerLogsLoading: boolean;
  rawJson: string | null;
  rawJsonLoading: boolean;
  selfHostedInstallComplete: boolean;
  selfHostedInstallDetails: string | null;
  selfHostedSettings: SelfHostedSettings | null;
  edgeHostnameDraft: string;
  edgeHostnameError: string | null;
  pdsProviderDraft: PdsProviderId;
  pdsCustomUrlDraft: string;
  pdsSettingsError: string | null;
}

export function initialWizardState(): WizardState {
  return {
    step: 0,
    hostingTopology: null,
    devices: initialDeviceSlots(),
    identities: null,
    localPeer: null,
    storageHostname: '',
    storageCandidates: [],
    nodeConfig: {},
    nodeConfigErrors: {},
    isSavingStorage: false,
    pickingDataRootPeerId: null,
    isGenerating: false,
    isUninstalling: false,
    isUninstallingApp: false,
    isScanning: false,
    isExpressInstalling: false,
    isClosing: false,
    error: null,
    success: null,
    installPlan: null,
    installPlanLoading: false,
    installPlanDetailsOpen: false,
    advancedSettingsOpen: false,
    installProgress: null,
    installerLogs: null,
    installerLogsLoading: false,
    rawJson: null,
    rawJsonLoading: false,
    selfHostedInstallComplete: false,
    selfHostedInstallDetails: null,
    selfHostedSettings: null,
    edgeHostnameDraft: DEFAULT_EDGE_HOSTNAME,
    edgeHostnameError: null,
    pdsProviderDraft: 'bluesky',
    pdsCustomUrlDraft: '',
    pdsSettingsError: null,
  };
}

export class InstallerWizardController {
  readonly state: WizardState = initialWizardState();

  /** One operation that changes the installation at a time; taken synchronously on the click. */
  private operationRunning = false;
  /** A plan load asked for while an operation ran; it runs once the operation ends. */
  private planReloadPending = false;
  /** Only the newest plan or settings request may change the state. */
  private planRequest = 0;
  private settingsRequest = 0;
  /** Counts moves between steps, so a late answer can tell whether the user moved on. */
  private stepMoves = 0;

  constructor(private readonly ports: WizardPorts) {}

  // ---- derived values -------------------------------------------------

  get selfHostedInstallReady(): boolean {
    return planIsReady(this.state.installPlan);
  }

  get edgePublicUrl(): string {
    const settings = this.state.selfHostedSettings;
    return settings?.client_edge_url || settings?.edge_public_url || edgeUrlForHostname(this.state.edgeHostnameDraft);
  }

  get localPeerConfig(): NodeConfig | null {
    const peer = this.state.localPeer;
    if (!peer) return null;
    return this.state.nodeConfig[peer.peer_id] ?? defaultNodeConfig();
  }

  get localPeerConfigErrors(): NodeConfigErrors {
    const peer = this.state.localPeer;
    return (peer && this.state.nodeConfigErrors[peer.peer_id]) || {};
  }

  get unitLabels(): Record<'MiB' | 'GiB' | 'TiB', string> {
    return {
      MiB: this.text('step3.units.mib'),
      GiB: this.text('step3.units.gib'),
      TiB: this.text('step3.units.tib'),
    };
  }

  /** True while an operation runs or the program is closing: conflicting controls are disabled. */
  get isBusy(): boolean {
    return this.operationRunning || this.state.isGenerating || this.state.isClosing;
  }

  applyDeviceTemplateNames(): void {
    applyTemplateNames(this.state.devices, this.ports.t);
  }

  // ---- plumbing -------------------------------------------------------

  private text(key: WizardMessageKey, values?: Record<string, string | number>): string {
    return wizardText(this.ports.t, key, values);
  }

  private errorText(reason: unknown): string {
    return this.ports.bridge.errorText(reason);
  }

  private redraw(): void {
    this.ports.redraw();
  }

  private get bridge() {
    return this.ports.bridge;
  }

  private beginOperation(): boolean {
    if (this.operationRunning || this.state.isClosing) return false;
    this.operationRunning = true;
    return true;
  }

  private endOperation(): void {
    this.operationRunning = false;
    if (this.planReloadPending && !this.state.isClosing) {
      this.planReloadPending = false;
      // The operation's own failure stays on screen: it ended after the load was asked for.
      void this.fetchInstallPlan({ keepError: true });
    }
  }

  private moveTo(step: WizardStep): void {
    this.state.step = step;
    this.stepMoves += 1;
  }

  /** One operation at a time: `body` runs under `flags` (see runFlagged) while it holds the slot. */
  private async runOperation(flags: BusyFlag[], body: () => Promise<void>, settle?: () => void): Promise<void> {
    if (!this.beginOperation()) return;
    await this.runFlagged(flags, body, () => {
      settle?.();
      this.endOperation();
    });
  }

  /**
   * Raises `flags`, clears the error line and redraws; runs `body` and shows its
   * failure; whatever happens, lowers the flags, calls `settle` and redraws.
   */
  private async runFlagged(flags: BusyFlag[], body: () => Promise<void>, settle?: () => void): Promise<void> {
    const s = this.state;
    for (const flag of flags) s[flag] = true;
    s.error = null;
    this.redraw();
    try {
      await body();
    } catch (reason) {
      s.error = this.errorText(reason);
    } finally {
      for (const flag of flags) s[flag] = false;
      settle?.();
      this.redraw();
    }
  }

  // ---- step 0 ---------------------------------------------------------

  /** The home-server card; it waits, like every plan load, while an operation runs. */
  async selectSelfHosted(): Promise<void> {
    if (this.isBusy) return;
    this.state.hostingTopology = 'self_hosted';
    this.state.error = null;
    await this.loadInstallPlan();
  }

  /**
   * A plan load asked for by the user. Reading the settings may repair the
   * gateway's configuration and reload services, so while an operation changes
   * the installation the load waits for its end; once the program is closing
   * it never runs.
   */
  async loadInstallPlan(): Promise<void> {
    if (this.state.isClosing) return;
    if (this.operationRunning) {
      this.planReloadPending = true;
      return;
    }
    await this.fetchInstallPlan();
  }

  /**
   * Loads the plan and then the settings; gives the plan's failure text, else
   * null. With keepError an error already shown stays, even over the plan's own.
   */
  private async fetchInstallPlan({ keepError = false } = {}): Promise<string | null> {
    const s = this.state;
    if (s.hostingTopology !== 'self_hosted') {
      s.installPlan = null;
      return null;
    }
    const request = ++this.planRequest;
    s.installPlanLoading = true;
    const shownError = keepError ? s.error : null;
    s.error = null;
    this.redraw();
    try {
      const plan = await this.bridge.getInstallPlan();
      if (request !== this.planRequest) return null;
      s.installPlan = plan;
      s.installPlanDetailsOpen = !planIsReady(plan);
      await this.loadSelfHostedSettings();
      return null;
    } catch (reason) {
      if (request !== this.planRequest) return null;
      s.installPlan = null;
      const failure = this.errorText(reason);
      s.error = failure;
      return failure;
    } finally {
      if (request === this.planRequest) {
        s.installPlanLoading = false;
        s.error = shownError ?? s.error;
      }
      this.redraw();
    }
  }

  private takeSettings(settings: SelfHostedSettings): void {
    const s = this.state;
    s.selfHostedSettings = settings;
    s.edgeHostnameDraft = settings.edge_hostname;
    s.pdsProviderDraft = settings.pds.provider as PdsProviderId;
    s.pdsCustomUrlDraft = settings.pds.customPdsUrl ?? '';
  }

  async loadSelfHostedSettings(): Promise<void> {
    const request = ++this.settingsRequest;
    try {
      const settings = await this.bridge.getSelfHostedSettings();
      if (request !== this.settingsRequest) return;
      this.takeSettings(settings);
      this.state.pdsSettingsError = null;
      this.state.edgeHostnameError = null;
    } catch (reason) {
      if (request !== this.settingsRequest) return;
      this.state.edgeHostnameError = this.errorText(reason);
    }
  }

  /** Saves the host name; gives the failure's text, or null on success. */
  private saveEdgeHostname(): Promise<string | null> {
    const s = this.state;
    return this.saveSettings(
      () => this.bridge.setEdgeHostname(s.edgeHostnameDraft),
      (settings) => {
        s.edgeHostnameDraft = settings.edge_hostname;
      },
      'edgeHostnameError',
    );
  }

  private savePdsSettings(): Promise<string | null> {
    const s = this.state;
    const provider = s.pdsProviderDraft;
    return this.saveSettings(
      () => this.bridge.setPdsProvider(provider, provider === 'custom' ? s.pdsCustomUrlDraft : null),
      (settings) => {
        s.pdsProviderDraft = settings.pds.provider as PdsProviderId;
        s.pdsCustomUrlDraft = settings.pds.customPdsUrl ?? '';
      },
      'pdsSettingsError',
    );
  }

  /**
   * One settings save. Only the answer to the newest settings request changes
   * what is shown, a failure as much as a success: an older save that fails
   * after a newer one succeeded leaves the field's line alone. The caller is
   * told its own save's outcome either way.
   */
  private async saveSettings(
    save: () => Promise<SelfHostedSettings>,
    takeDrafts: (settings: SelfHostedSettings) => void,
    errorLine: 'edgeHostnameError' | 'pdsSettingsError',
  ): Promise<string | null> {
    const request = ++this.settingsRequest;
    const s = this.state;
    try {
      const settings = await save();
      if (request === this.settingsRequest) {
        s.selfHostedSettings = settings;
        takeDrafts(settings);
        s[errorLine] = null;
      }
      return null;
    } catch (reason) {
      const message = this.errorText(reason);
      if (request === this.settingsRequest) s[errorLine] = message;
      return message;
    } finally {
      this.redraw();
    }
  }

  async commitEdgeHostname(): Promise<boolean> {
    return (await this.saveEdgeHostname()) === null;
  }

  async commitPdsSettings(): Promise<boolean> {
    return (await this.savePdsSettings()) === null;
  }

  /** Step 0's Next: saves the host name and then the provider; moves on only when both were saved. */
  async leaveHostingStep(): Promise<void> {
    const s = this.state;
    if (s.hostingTopology !== 'self_hosted' || s.installPlanLoading || !this.selfHostedInstallReady) return;
    if (!this.beginOperation()) return;
    try {
      // The messages live inside the advanced settings: open them so a refusal shows.
      if ((await this.saveEdgeHostname()) !== null || (await this.savePdsSettings()) !== null) {
        s.advancedSettingsOpen = true;
        return;
      }
      s.advancedSettingsOpen = false;
      this.moveTo(1);
    } finally {
      this.endOperation();
      this.redraw();
    }
  }

  setEdgeHostnameDraft(value: string): void {
    this.state.edgeHostnameDraft = value;
  }

  setPdsCustomUrlDraft(value: string): void {
    this.state.pdsCustomUrlDraft = value;
  }

  selectPdsProvider(provider: PdsProviderId): void {
    this.state.pdsProviderDraft = provider;
    this.state.pdsSettingsError = null;
  }

  setInstallPlanDetailsOpen(open: boolean): void {
    this.state.installPlanDetailsOpen = open;
  }

  setAdvancedSettingsOpen(open: boolean): void {
    this.state.advancedSettingsOpen = open;
  }

  // ---- steps 1 and 2 --------------------------------------------------

  async backToHostingStep(): Promise<void> {
    this.moveTo(0);
    this.state.advancedSettingsOpen = false;
    if (this.state.hostingTopology === 'self_hosted') await this.loadInstallPlan();
  }

  goToStep(step: WizardStep): void {
    this.moveTo(step);
  }

  setDeviceIp(index: number, ip: string): void {
    const slot = this.state.devices[index];
    if (slot) slot.ip = ip;
  }

  async scanTailnet(): Promise<void> {
    const s = this.state;
    if (s.isScanning || s.isClosing) return;
    this.applyDeviceTemplateNames();
    await this.runFlagged(['isScanning'], async () => {
      const found = await this.bridge.discoverTailscaleDevices();
      s.devices = matchDiscoveredDevices(s.devices, Array.isArray(found) ? found : []);
    });
  }

  async generateIdentities(): Promise<void> {
    const s = this.state;
    await this.runOperation(['isGenerating'], async () => {
      const devices = s.devices.map(({ name, ip, type }) => ({ name, ip, type }));
      s.identities = await this.bridge.generateIdentities(devices);
      s.nodeConfig = {};
      s.nodeConfigErrors = {};
      s.localPeer = null;
    });
  }

  // ---- step 3 ---------------------------------------------------------

  async goToStep3(): Promise<void> {
    this.state.error = null;
    this.moveTo(3);
    this.redraw();
    await this.loadStorageStepContext();
    this.redraw();
  }

  async loadStorageStepContext(): Promise<void> {
    const s = this.state;
    try {
      const context = await this.bridge.getStorageStepContext();
      s.storageHostname = context.hostname ?? '';
      s.storageCandidates = Array.isArray(context.candidates) ? context.candidates : [];
      if (context.detected_peer) this.selectLocalPeer(context.detected_peer);
      else s.localPeer = keepLocalPeerIfCandidate(s.localPeer, s.storageCandidates);
    } catch (reason) {
      s.error = this.errorText(reason);
    }
  }

  selectLocalPeer(peer: LocalTrianglePeer): void {
    this.state.localPeer = peer;
    this.state.error = null;
    this.initStorageForLocalPeer();
    this.redraw();
  }

  private initStorageForLocalPeer(): void {
    const peer = this.state.localPeer;
    if (peer && !this.state.nodeConfig[peer.peer_id]) this.state.nodeConfig[peer.peer_id] = defaultNodeConfig();
  }

  loadStorageRoots() {
    return this.bridge.listStorageRoots();
  }

  loadStorageChildren(parent: string) {
    return this.bridge.listStorageDirChildren(parent);
  }

  updateLocalPeerConfig(fields: Partial<NodeConfig>): void {
    const peer = this.state.localPeer;
    if (!peer) return;
    const current = this.state.nodeConfig[peer.peer_id] ?? defaultNodeConfig();
    this.state.nodeConfig[peer.peer_id] = { ...current, ...fields };
  }

  /**
   * A change of one storage field by the user: stores it and clears that field's
   * message. The warning level is checked against the maximum, so a change of
   * the maximum clears the warning level's message too; a change of the
   * warning level leaves the maximum's, which does not depend on it.
   */
  editLocalPeerField(field: NodeConfigField, fields: Partial<NodeConfig>): void {
    this.updateLocalPeerConfig(fields);
    const peer = this.state.localPeer;
    if (!peer) return;
    const cleared: NodeConfigField[] = field === 'maxBytes' ? ['maxBytes', 'warnBytes'] : [field];
    for (const f of cleared) this.clearFieldError(peer.peer_id, f);
  }

  clearFieldError(peerId: string, field: NodeConfigField): void {
    const errors = this.state.nodeConfigErrors[peerId];
    if (!errors) return;
    delete errors[field];
    if (Object.keys(errors).length === 0) delete this.state.nodeConfigErrors[peerId];
  }

  validateStep3(): boolean {
    const s = this.state;
    s.error = null;
    if (!s.localPeer) {
      s.error = this.text('step3.pickDeviceRequired');
      return false;
    }
    s.nodeConfigErrors = {};
    const errors = storageFieldErrors(s.nodeConfig[s.localPeer.peer_id], this.ports.t);
    if (Object.keys(errors).length === 0) return true;
    s.nodeConfigErrors[s.localPeer.peer_id] = errors;
    return false;
  }

  buildNodeStoragePayload() {
    const peer = this.state.localPeer;
    return storagePayload(peer, peer ? this.state.nodeConfig[peer.peer_id] : undefined);
  }

  async persistStorageToBackend(): Promise<boolean> {
    try {
      await this.bridge.setTriangleNodeStorage(this.buildNodeStoragePayload());
      return true;
    } catch (reason) {
      this.state.error = this.errorText(reason);
      return false;
    }
  }

  /**
   * Step 3's Next. The save only changes the core's setup in memory (a running
   * installation works on its own copy), so it runs while an operation does;
   * the plan load after it waits for the operation's end like every other.
   */
  async goToStep4FromStep3(): Promise<void> {
    const s = this.state;
    if (s.isSavingStorage || s.pickingDataRootPeerId !== null || s.isClosing) return;
    if (!this.validateStep3()) {
      this.redraw();
      return;
    }
    s.isSavingStorage = true;
    s.error = null;
    this.redraw();
    const movesBefore = this.stepMoves;
    const saved = await this.persistStorageToBackend();
    s.isSavingStorage = false;
    // The user may have left step 3 while the save ran: stay where they went.
    if (saved && this.stepMoves === movesBefore) {
      this.moveTo(4);
      if (s.hostingTopology === 'self_hosted') await this.loadInstallPlan();
    }
    this.redraw();
  }

  async pickDataRootNative(deviceName: string): Promise<void> {
    const s = this.state;
    const peer = s.localPeer;
    if (!peer || s.pickingDataRootPeerId !== null) return;
    const peerId = peer.peer_id;
    s.pickingDataRootPeerId = peerId;
    s.error = null;
    this.redraw();
    try {
      const path = await this.bridge.pickFolder(this.text('step3.browseDialogTitle', { deviceName }));
      if (path) {
        s.nodeConfig[peerId] = { ...(s.nodeConfig[peerId] ?? defaultNodeConfig()), dataRoot: path };
        this.clearFieldError(peerId, 'dataRoot');
      }
    } catch (reason) {
      s.error = this.errorText(reason);
    } finally {
      s.pickingDataRootPeerId = null;
      this.redraw();
    }
  }

  // ---- step 4 ---------------------------------------------------------

  async runExpressInstall(): Promise<void> {
    const s = this.state;
    const lowerProgress = () => {
      s.installProgress = null;
    };
    await this.runOperation(
      ['isGenerating', 'isExpressInstalling'],
      async () => {
        s.success = null;
        s.selfHostedInstallComplete = false;
        s.selfHostedInstallDetails = null;
        s.installProgress = null;
        // Step 4 does not show the field error lines, so a failed save also goes to the card.
        const settingsFailure = (await this.saveEdgeHostname()) ?? (await this.savePdsSettings());
        if (settingsFailure !== null) {
          s.error = settingsFailure;
          return;
        }
        if (!this.validateStep3()) return;
        if (!(await this.persistStorageToBackend())) return;

        // A plan that cannot be read is not ready either; the core's reason follows the sentence.
        const blocked = (failure: string | null) => {
          const text = this.text('step4.installPlanBlockedInstall');
          s.error = failure ? `${text} ${failure}` : text;
        };
        const failure = s.installPlan ? null : await this.fetchInstallPlan();
        if (!planIsReady(s.installPlan)) {
          blocked(failure);
          return;
        }
        if (s.installPlan?.needs_system_packages) {
          s.installProgress = this.text('step4.progressPackages');
          this.redraw();
          await this.bridge.runSystemPackagePhase();
          const reloadFailure = await this.fetchInstallPlan();
          if (!planIsReady(s.installPlan)) {
            blocked(reloadFailure);
            return;
          }
        }
        s.installProgress = this.text('step4.progressReady');
        this.redraw();
        const report = await this.bridge.installSelfHosted();
        s.selfHostedInstallComplete = true;
        s.selfHostedInstallDetails = report;
        s.success = null;
        await this.loadSelfHostedSettings();
        try {
          await this.bridge.openSelfHostedEdge();
        } catch {
          // The desktop app can still be opened from the completion panel.
        }
      },
      lowerProgress,
    );
  }

  async runRemoveSelfHosted(): Promise<void> {
    await this.runAfterQuestion({
      title: 'step4.removeSelfHosted',
      question: 'step4.removeSelfHostedConfirm',
      flag: 'isUninstalling',
      progress: 'step4.removingSelfHosted',
      run: async () => {
        const s = this.state;
        s.success = await this.bridge.uninstallSelfHosted();
        s.selfHostedInstallComplete = false;
        s.selfHostedInstallDetails = null;
      },
    });
  }

  async runUninstallApplication(): Promise<void> {
    await this.runAfterQuestion({
      title: 'step4.uninstallApplication',
      question: 'step4.uninstallApplicationConfirm',
      flag: 'isUninstallingApp',
      progress: 'step4.uninstallingApplication',
      run: async () => {
        const s = this.state;
        const result = await this.bridge.uninstallApplication();
        const message = String(result?.message ?? '');
        s.selfHostedInstallComplete = false;
        s.selfHostedInstallDetails = null;
        if (result?.quitApp === true) {
          // The core ends the program in a moment; nothing may start meanwhile.
          s.isClosing = true;
          s.success = `${message}\n\n${this.text('step4.uninstallQuitHint')}`;
        } else {
          s.success = message;
        }
      },
    });
  }

  /**
   * Removal and uninstall: the busy guard is taken before the yes/no question, so
   * a second click while the question is open starts nothing. No starts nothing.
   */
  private async runAfterQuestion(op: {
    title: WizardMessageKey;
    question: WizardMessageKey;
    flag: 'isUninstalling' | 'isUninstallingApp';
    progress: WizardMessageKey;
    run: () => Promise<void>;
  }): Promise<void> {
    if (!this.beginOperation()) return;
    const s = this.state;
    try {
      if (!(await this.ask(this.text(op.question), this.text(op.title)))) return;
      s.success = null;
      s.installProgress = this.text(op.progress);
      await this.runFlagged(['isGenerating', op.flag], op.run, () => {
        s.installProgress = null;
      });
    } finally {
      this.endOperation();
      this.redraw();
    }
  }

  /** The yes/no question; a question that cannot be asked counts as No. */
  private async ask(message: string, title: string): Promise<boolean> {
    try {
      return (await this.bridge.askYesNo(message, title)) === true;
    } catch {
      return false;
    }
  }

  async runInstall(command: InstallCommand): Promise<void> {
    const s = this.state;
    await this.runOperation(['isGenerating'], async () => {
      s.success = null;
      s.success = await this.bridge.runSimpleCommand(command);
    });
  }

  async openFileExplorer(): Promise<void> {
    try {
      await this.bridge.openSelfHostedEdge();
    } catch (reason) {
      this.state.error = this.errorText(reason);
      this.redraw();
    }
  }

  async loadInstallerLogs(): Promise<void> {
    const read = () => this.bridge.readInstallerLog();
    await this.loadViewerText('installerLogs', 'installerLogsLoading', read, 'Failed to load logs: ');
  }

  async loadRawJson(): Promise<void> {
    const read = () => this.bridge.getTriangleManifest();
    await this.loadViewerText('rawJson', 'rawJsonLoading', read, 'Failed to load manifest: ');
  }

  /** The log and manifest viewers: the text read, or the failure behind the viewer's prefix. */
  private async loadViewerText(
    field: 'installerLogs' | 'rawJson',
    loading: 'installerLogsLoading' | 'rawJsonLoading',
    read: () => Promise<string>,
    failurePrefix: string,
  ): Promise<void> {
    const s = this.state;
    s[loading] = true;
    this.redraw();
    try {
      s[field] = await read();
    } catch (reason) {
      s[field] = failurePrefix + this.errorText(reason);
    } finally {
      s[loading] = false;
      this.redraw();
    }
  }
}
