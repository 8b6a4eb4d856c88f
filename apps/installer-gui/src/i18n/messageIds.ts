// Every text the page shows in its own words, by id, with the English text the
// page falls back to when the active catalogue lacks the id. The path through
// the tree spells the id.

export interface MessageDescriptor {
  readonly id: string;
  readonly message: string;
}

const m = (id: string, message: string): MessageDescriptor => ({ id, message });

export const messageIds = {
  installer: {
    documentTitle: m('installer.documentTitle', 'Velmorrane Installer'),
    hero: {
      brand: m('installer.hero.brand', 'Velmorrane'),
      title: m('installer.hero.title', 'Triangle Installer'),
    },
    wizard: {
      device: {
        mac: m('installer.wizard.device.mac', 'MacBook'),
        windows: m('installer.wizard.device.windows', 'Gaming PC'),
        android: m('installer.wizard.device.android', 'Motorola Razr'),
      },
      step0: {
        title: m('installer.wizard.step0.title', 'Where should Velmorrane run?'),
        body: m(
          'installer.wizard.step0.body',
          'Choose whether this computer is your home server or whether you will use Velmorrane Cloud later.',
        ),
        advancedSettings: m('installer.wizard.step0.advancedSettings', 'Advanced settings'),
        selfHostedTitle: m('installer.wizard.step0.selfHostedTitle', 'Home server (self-hosted)'),
        selfHostedBody: m(
          'installer.wizard.step0.selfHostedBody',
          'Keep your data entirely on your own hardware. Your home server runs everything locally and privately.',
        ),
        cloudTitle: m('installer.wizard.step0.cloudTitle', 'Velmorrane Cloud (hosted)'),
        cloudBody: m('installer.wizard.step0.cloudBody', 'Let Velmorrane host the API and catalog for you.'),
        comingSoon: m('installer.wizard.step0.comingSoon', 'Coming soon'),
        next: m('installer.wizard.step0.next', 'Next: Device discovery'),
        installPlanTitle: m('installer.wizard.step0.installPlanTitle', 'Install plan'),
        installPlanChecking: m('installer.wizard.step0.installPlanChecking', 'Refreshing plan…'),
        installPlanRefresh: m('installer.wizard.step0.installPlanRefresh', 'Refresh plan'),
        installPlanStatusReady: m('installer.wizard.step0.installPlanStatusReady', 'Ready for liftoff'),
        installPlanStatusReadyHint: m(
          'installer.wizard.step0.installPlanStatusReadyHint',
          'Express install on Step 4 will finish setup.',
        ),
        installPlanStatusBlocked: m('installer.wizard.step0.installPlanStatusBlocked', 'Houston, we have a problem'),
        installPlanStatusChecking: m('installer.wizard.step0.installPlanStatusChecking', 'Running pre-flight checks…'),
        installPlanDetailsSummary: m('installer.wizard.step0.installPlanDetailsSummary', 'Pre-flight checklist'),
        installPlanBlockedCount: m(
          'installer.wizard.step0.installPlanBlockedCount',
          '{count} items need attention before launch.',
        ),
        actionStateSatisfied: m('installer.wizard.step0.actionStateSatisfied', 'Ready'),
        actionStateWillInstall: m('installer.wizard.step0.actionStateWillInstall', 'Will install'),
        actionStateBlocked: m('installer.wizard.step0.actionStateBlocked', 'Blocked'),
        uninstallAppLink: m('installer.wizard.step0.uninstallAppLink', 'Remove Velmorrane from this computer…'),
        edgeHostnameLabel: m('installer.wizard.step0.edgeHostnameLabel', 'Local hostname'),
        edgeHostnamePlaceholder: m('installer.wizard.step0.edgeHostnamePlaceholder', 'velmorrane.localhost'),
        edgeHostnameHint: m(
          'installer.wizard.step0.edgeHostnameHint',
          'Use a `.localhost` name (no hosts file needed) or another hostname you can map to this computer. Avoid names that already exist on the public internet.',
        ),
        edgeHostnameHostsNote: m(
          'installer.wizard.step0.edgeHostnameHostsNote',
          'Hosts entry not registered yet — it is added during Express install.',
        ),
        edgeHostnamePublicDnsWarning: m(
          'installer.wizard.step0.edgeHostnamePublicDnsWarning',
          '{hostname} resolves on the public internet, not this computer. The file explorer will open at {url} until you pick a local-only hostname (for example velmorrane.localhost) and run Express install again.',
        ),
        edgePublicUrlPreview: m('installer.wizard.step0.edgePublicUrlPreview', 'File explorer URL: {url}'),
        pdsSectionTitle: m('installer.wizard.step0.pdsSectionTitle', 'Sign-in (AT Protocol PDS)'),
        pdsSectionBody: m(
          'installer.wizard.step0.pdsSectionBody',
          'Choose where account handles are resolved for OAuth. Bluesky is recommended for most home servers.',
        ),
        pdsBlueskyTitle: m('installer.wizard.step0.pdsBlueskyTitle', 'Bluesky'),
        pdsBlueskyBody: m(
          'installer.wizard.step0.pdsBlueskyBody',
          'Sign in with your existing Bluesky handle (for example alice.bsky.social).',
        ),
        pdsVelmorraneTitle: m('installer.wizard.step0.pdsVelmorraneTitle', 'Velmorrane'),
        pdsVelmorraneBody: m('installer.wizard.step0.pdsVelmorraneBody', 'Accounts hosted on the Velmorrane PDS.'),
        pdsLocalTitle: m('installer.wizard.step0.pdsLocalTitle', 'Local PDS'),
        pdsLocalBody: m(
          'installer.wizard.step0.pdsLocalBody',
          'A Personal Data Server running on this computer (port 3000).',
        ),
        pdsCustomTitle: m('installer.wizard.step0.pdsCustomTitle', 'Other'),
        pdsCustomBody: m('installer.wizard.step0.pdsCustomBody', 'Enter the base URL of another AT Protocol PDS.'),
        pdsCustomUrlLabel: m('installer.wizard.step0.pdsCustomUrlLabel', 'Custom PDS URL'),
        pdsCustomUrlPlaceholder: m('installer.wizard.step0.pdsCustomUrlPlaceholder', 'https://pds.example.com'),
      },
      step1: {
        title: m('installer.wizard.step1.title', 'Device discovery'),
        body: m(
          'installer.wizard.step1.body',
          'Find your other devices on your secure private network. Your devices connect directly to each other — no data passes through our servers.',
        ),
        scan: m('installer.wizard.step1.scan', 'Scan Private Network'),
        scanning: m('installer.wizard.step1.scanning', 'Scanning…'),
        placeholderIp: m('installer.wizard.step1.placeholderIp', '100.x.y.z'),
        next: m('installer.wizard.step1.next', 'Next: Generate identities'),
        back: m('installer.wizard.step1.back', 'Back'),
      },
      step2: {
        title: m('installer.wizard.step2.title', 'Identity generation'),
        body: m(
          'installer.wizard.step2.body',
          'We will now create secure, cryptographic keys so your devices can privately recognize each other.',
        ),
        showIds: m('installer.wizard.step2.showIds', 'Show raw IDs'),
        hideIds: m('installer.wizard.step2.hideIds', 'Hide raw IDs'),
        ready: m('installer.wizard.step2.ready', 'Ready to generate.'),
        generating: m('installer.wizard.step2.generating', 'Generating…'),
        generateNext: m('installer.wizard.step2.generateNext', 'Generate & next'),
        nextToConfig: m('installer.wizard.step2.nextToConfig', 'Next: Storage & policy'),
        back: m('installer.wizard.step2.back', 'Back'),
      },
      step3: {
        title: m('installer.wizard.step3.title', 'Storage & policy'),
        body: m(
          'installer.wizard.step3.body',
          'Configure storage for this computer only. Run the installer on each other device (for example your phone) to set paths there.',
        ),
        bodyOtherDevices: m(
          'installer.wizard.step3.bodyOtherDevices',
          'Exported triangle JSON for other hosts will not include their storage paths until you complete this step on those machines.',
        ),
        thisDeviceLabel: m('installer.wizard.step3.thisDeviceLabel', 'This device: {deviceName}'),
        pathTreeLabel: m('installer.wizard.step3.pathTreeLabel', 'Drives and folders'),
        pathTreeEmpty: m('installer.wizard.step3.pathTreeEmpty', 'No folders found.'),
        pathTreeLoading: m('installer.wizard.step3.pathTreeLoading', 'Loading locations…'),
        pickDeviceHint: m(
          'installer.wizard.step3.pickDeviceHint',
          'We could not auto-detect this computer. Choose the triangle device you are configuring now.',
        ),
        pickDeviceHintHostname: m(
          'installer.wizard.step3.pickDeviceHintHostname',
          'We could not auto-detect this computer (hostname: {hostname}). Choose the triangle device you are configuring now.',
        ),
        pickDeviceOption: m('installer.wizard.step3.pickDeviceOption', '{deviceName} ({deviceType})'),
        pickDeviceRequired: m(
          'installer.wizard.step3.pickDeviceRequired',
          'Select which triangle device is this computer.',
        ),
        dataRootLabel: m('installer.wizard.step3.dataRootLabel', 'Data directory path'),
        browseDataRoot: m('installer.wizard.step3.browseDataRoot', 'Browse…'),
        browseDialogTitle: m('installer.wizard.step3.browseDialogTitle', 'Choose data directory for {deviceName}'),
        savingStorage: m('installer.wizard.step3.savingStorage', 'Saving…'),
        maxStorageLabel: m('installer.wizard.step3.maxStorageLabel', 'Maximum storage'),
        warnStorageLabel: m('installer.wizard.step3.warnStorageLabel', 'Warn when usage reaches (optional)'),
        placeholderQty: m('installer.wizard.step3.placeholderQty', 'e.g. 32'),
        unlimitedStorageLabel: m('installer.wizard.step3.unlimitedStorageLabel', 'No limit (use all available disk)'),
        unlimitedStorageHint: m(
          'installer.wizard.step3.unlimitedStorageHint',
          'Velmorrane does not cap your home server; you choose warn thresholds.',
        ),
        next: m('installer.wizard.step3.next', 'Next: Install & export'),
        back: m('installer.wizard.step3.back', 'Back'),
        validationDataRoot: m(
          'installer.wizard.step3.validationDataRoot',
          'Choose or enter a data directory for this device.',
        ),
        validationMaxBytes: m('installer.wizard.step3.validationMaxBytes', 'Set a positive maximum storage size.'),
        validationWarnOrder: m(
          'installer.wizard.step3.validationWarnOrder',
          'Warning threshold cannot exceed the maximum.',
        ),
        units: {
          mib: m('installer.wizard.step3.units.mib', 'MiB'),
          gib: m('installer.wizard.step3.units.gib', 'GiB'),
          tib: m('installer.wizard.step3.units.tib', 'TiB'),
        },
      },
      step4: {
        title: m('installer.wizard.step4.title', 'Export & build'),
        body: m('installer.wizard.step4.body', 'Install your personal, private cloud and connect your devices.'),
        showLogs: m('installer.wizard.step4.showLogs', 'Show logs'),
        viewRawJson: m('installer.wizard.step4.viewRawJson', 'View Raw JSON'),
        closeJson: m('installer.wizard.step4.closeJson', 'Close'),
        revealSecrets: m('installer.wizard.step4.revealSecrets', 'Show private key and secrets'),
        hideSecrets: m('installer.wizard.step4.hideSecrets', 'Hide private key and secrets'),
        sectionSelfHosted: m('installer.wizard.step4.sectionSelfHosted', 'Home server on this computer'),
        selfHostedHint: m(
          'installer.wizard.step4.selfHostedHint',
          'Installs the core services needed to run your personal, private cloud. Open {url} when complete.',
        ),
        installing: m('installer.wizard.step4.installing', 'Installing…'),
        sectionAndroid: m('installer.wizard.step4.sectionAndroid', 'Android device'),
        sectionOther: m('installer.wizard.step4.sectionOther', 'Other devices'),
        buildApk: m('installer.wizard.step4.buildApk', 'Download Android App'),
        exportZip: m('installer.wizard.step4.exportZip', 'Export Device Configuration'),
        back: m('installer.wizard.step4.back', 'Back'),
        expressInstall: m('installer.wizard.step4.expressInstall', 'Express install'),
        installPlanBlockedInstall: m(
          'installer.wizard.step4.installPlanBlockedInstall',
          'Complete the install plan from Step 0 before Express install.',
        ),
        progressPackages: m('installer.wizard.step4.progressPackages', 'Installing PostgreSQL…'),
        progressCluster: m('installer.wizard.step4.progressCluster', 'Creating the database cluster…'),
        progressServices: m('installer.wizard.step4.progressServices', 'Starting background services…'),
        progressReady: m(
          'installer.wizard.step4.progressReady',
          'Waiting for Postgres and gateway (may take up to 2 minutes)…',
        ),
        installCompleteTitle: m('installer.wizard.step4.installCompleteTitle', 'Installation complete'),
        installCompleteBody: m(
          'installer.wizard.step4.installCompleteBody',
          'Your home server is running. Open the Velmorrane file explorer desktop app to upload and manage files.',
        ),
        openFileExplorer: m('installer.wizard.step4.openFileExplorer', 'Open Velmorrane'),
        installCompleteUrl: m('installer.wizard.step4.installCompleteUrl', 'File explorer URL: {url}'),
        installCompleteDetails: m(
          'installer.wizard.step4.installCompleteDetails',
          'Service logs and technical details',
        ),
        expressInstallComplete: m('installer.wizard.step4.expressInstallComplete', 'Installed'),
        removeSelfHosted: m('installer.wizard.step4.removeSelfHosted', 'Remove home server'),
        removingSelfHosted: m('installer.wizard.step4.removingSelfHosted', 'Removing…'),
        removeSelfHostedConfirm: m(
          'installer.wizard.step4.removeSelfHostedConfirm',
          'Stop Velmorrane background services and remove their Login Items? Your data in ~/.velmorrane is kept unless you delete that folder manually.',
        ),
        sectionUninstall: m('installer.wizard.step4.sectionUninstall', 'Uninstall'),
        uninstallBody: m(
          'installer.wizard.step4.uninstallBody',
          'Stop background services, delete local install data, and remove the Velmorrane Installer app from this computer.',
        ),
        uninstallApplication: m('installer.wizard.step4.uninstallApplication', 'Uninstall Velmorrane'),
        uninstallingApplication: m('installer.wizard.step4.uninstallingApplication', 'Uninstalling…'),
        uninstallApplicationConfirm: m(
          'installer.wizard.step4.uninstallApplicationConfirm',
          'Remove Velmorrane background services, delete local install data (~/.velmorrane), and uninstall this app? This cannot be undone.',
        ),
        uninstallQuitHint: m('installer.wizard.step4.uninstallQuitHint', 'The installer will close in a moment.'),
      },
    },
  },
} as const;

/** Every descriptor of the tree, in tree order. */
export function allMessages(tree: unknown = messageIds): MessageDescriptor[] {
  const out: MessageDescriptor[] = [];
  const walk = (node: unknown): void => {
    if (node && typeof node === 'object') {
      if ('id' in node && 'message' in node) {
        out.push(node as MessageDescriptor);
        return;
      }
      for (const child of Object.values(node)) walk(child);
    }
  };
  walk(tree);
  return out;
}
