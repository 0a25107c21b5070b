// The warning question before a firmware erase.
import type { DialogApi } from 'naive-ui'
import type { Translate } from '../i18n'

/** Asks "device_update_warn" with Yes/No; resolves true for Yes. */
export function confirmErase(dialog: DialogApi, t: Translate): Promise<boolean> {
  return new Promise((resolve) => {
    dialog.warning({
      title: t('warning'),
      content: t('device_update_warn'),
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
