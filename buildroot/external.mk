include $(sort $(wildcard $(BR2_EXTERNAL_TAILSTAMP_PATH)/package/*/*.mk))
