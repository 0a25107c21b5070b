// The warning questions before an action that cannot be undone.
import type { DialogApi } from 'naive-ui'
import type { Translate } from '../i18n'

/** Asks the message `content` under the title "warning" with Yes/No; resolves true for Yes.
 *  Only the two buttons close it: no click outside, no Escape, no close mark. */
export function confirmWarning(dialog: DialogApi, t: Translate, content: string): Promise<boolean> {
  return new Promise((resolve) => {
    dialog.warning({
      title: t('warning'),
      content: t(content),
      positiveText: t('yes'),
      negativeText: t('no'),
      maskClosable: false,
      closable: false,
      closeOnEsc: false,
      onPositiveClick: () => resolve(true),
      onNegativeClick: () => resolve(false),
    })
  })
}

/** Asks "device_update_warn" before a firmware erase. */
export const confirmErase = (dialog: DialogApi, t: Translate) => confirmWarning(dialog, t, 'device_update_warn')
