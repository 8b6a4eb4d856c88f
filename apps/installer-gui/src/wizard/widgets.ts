// The design-system widgets the step views are drawn from.
export { Accordion, AdvancedSettings, Button, ByteSizeInput, PathTree, SectionHeader, TextInput } from '../ui';
