export { Button, buttonClasses, type ButtonAttrs } from './Button';
export { TextInput, type TextInputAttrs } from './TextInput';
export { Accordion, AdvancedSettings, type AccordionAttrs, type AdvancedSettingsAttrs } from './Accordion';
export { SectionHeader, type SectionHeaderAttrs } from './SectionHeader';
export { LanguagePicker, type LanguagePickerAttrs } from './LanguagePicker';
export { ByteSizeInput, type ByteSizeInputAttrs } from './ByteSizeInput';
export {
  BYTE_UNITS,
  MAX_BYTES,
  commitQuantity,
  formatQuantity,
  parseQuantity,
  splitBytes,
  unitBytes,
  type ByteUnit,
} from './byteSize';
export { PathTree, type PathTreeAttrs } from './PathTree';
