// Step 1: the three devices' addresses, typed in or found on the tailnet.
import m from 'mithril';
import { WizardCard, WizardNav } from '../frame';
import { Button, TextInput } from '../widgets';
import type { DeviceSlot } from '../types';
import type { Tx } from './text';

export interface DevicesStepAttrs {
  tx: Tx;
  devices: DeviceSlot[];
  isScanning: boolean;
  /** A scan runs, or the program is closing. */
  scanDisabled: boolean;
  error: string | null;
  onScan: () => void;
  onDeviceIpInput: (index: number, ip: string) => void;
  onBack: () => void;
  onNext: () => void;
}

export const DevicesStep: m.Component<DevicesStepAttrs> = {
  view: ({ attrs: { tx, devices, isScanning, scanDisabled, error, onScan, onDeviceIpInput, onBack, onNext } }) =>
    m(
      WizardCard,
      {
        title: tx('step1.title'),
        error,
        footer: m(WizardNav, {
          backLabel: tx('step1.back'),
          onBack,
          primaryLabel: tx('step1.next'),
          onPrimary: onNext,
        }),
      },
      [
        m('p.body-md.on-surface-variant', tx('step1.body')),
        m(
          '.installer-actions-row',
          { style: { marginBottom: '1rem' } },
          m(
            Button,
            { className: 'installer-btn-secondary', disabled: scanDisabled, onclick: onScan },
            isScanning ? tx('step1.scanning') : tx('step1.scan'),
          ),
        ),
        devices.map((slot, index) =>
          m(
            '.installer-device-block',
            m(TextInput, {
              id: `installer-device-ip-${index}`,
              name: `device_ip_${index}`,
              label: slot.name,
              placeholder: tx('step1.placeholderIp'),
              value: slot.ip,
              oninput: (value: string) => onDeviceIpInput(index, value),
            }),
          ),
        ),
      ],
    ),
};
