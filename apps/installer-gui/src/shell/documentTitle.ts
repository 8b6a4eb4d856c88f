import { messageIds } from '../i18n/messageIds';
import { t } from '../i18n/runtime';

export function applyDocumentTitle(): void {
  document.title = t(messageIds.installer.documentTitle);
}
